// The static pointer table: a 320-byte table in a GUID HOB whose address every processor finds in MM7.
// The boot processor publishes it at start-up; once permanent memory is installed the table is found at
// its new address, MM7 is reloaded, the pointer slots take their post-migration values and the
// application processors receive MM7 through the MP services.
//
// Nothing is kept in module variables: the HOB list moves when permanent memory is installed.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include "../HobFields.h"
#include <Library/HobLib.h>
#include <Library/PeiServicesTablePointerLib.h>
#include <Library/SysHostPointerLib.h>
#include <PlatformOperations.h>
#include <Ppi/MemoryDiscovered.h>

constinit const EFI_GUID gStaticPointerTableHobGuid = STATIC_POINTER_TABLE_HOB_GUID;

constinit const EFI_PEI_NOTIFY_DESCRIPTOR mMemoryDiscoveredNotifyList = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, MemoryDiscoveredCallback};

constinit const EFI_PEI_NOTIFY_DESCRIPTOR mMpServicesNotifyList = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &EFI_PEI_MP_SERVICES_PPI_GUID,
    MpServicesCallback};

namespace {

STATIC_POINTER_TABLE *TableOfHob(void *GuidHob) {
  return reinterpret_cast<STATIC_POINTER_TABLE *>(static_cast<UINT8 *>(GuidHob) + sizeof(EFI_HOB_GUID_TYPE));
}

// Computed on the address as a number, so that a table at address 24 really gives a null HOB.
EFI_HOB_GUID_TYPE *HobOfTable(STATIC_POINTER_TABLE *StaticPointerTable) {
  return reinterpret_cast<EFI_HOB_GUID_TYPE *>(reinterpret_cast<UINTN>(StaticPointerTable) -
                                               sizeof(EFI_HOB_GUID_TYPE));
}

UINT64 Mm7ValueOf(const STATIC_POINTER_TABLE *StaticPointerTable) {
  return static_cast<UINT64>(reinterpret_cast<UINTN>(StaticPointerTable));
}

// Offset, from the HOB's start, of the first byte after the migration record of a slot.
constexpr UINTN RecordEnd(UINTN PointerType) {
  return sizeof(EFI_HOB_GUID_TYPE) + offsetof(STATIC_POINTER_TABLE, Migration) +
         (PointerType + 1) * sizeof(STATIC_POINTER_MIGRATION);
}
static_assert(RecordEnd(STATIC_POINTER_SLOT_COUNT - 1) == STATIC_POINTER_TABLE_HOB_LENGTH);

// The HOB and the table may lie at any address (the HOB list need not be aligned), so their fields are
// read (ReadField, Library/HobFields.h) and written as bytes, never through the structures.

UINTN SlotOffset(UINTN PointerType) { return offsetof(STATIC_POINTER_TABLE, Pointers) + PointerType * sizeof(UINT64); }

UINTN NewPointerOffset(UINTN PointerType) {
  return offsetof(STATIC_POINTER_TABLE, Migration) + PointerType * sizeof(STATIC_POINTER_MIGRATION) +
         offsetof(STATIC_POINTER_MIGRATION, NewPointer);
}

// The low 32 bits of a value, as the pointer that %p prints.
void *LowPointer(UINT64 Value) { return reinterpret_cast<void *>(static_cast<UINTN>(Value)); }

// Without a services table (its own report has been made) there is nothing to register with.
EFI_STATUS RegisterNotification(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  if (PeiServices == nullptr) {
    return EFI_NOT_FOUND;
  }
  return (*PeiServices)->NotifyPpi(PeiServices, NotifyList);
}

}  // namespace

void WriteMm7(MM7_VALUE Value) { PlatformLoadMm7(&Value); }

UINT64 ReadMm7() {
  MM7_VALUE Value;
  PlatformStoreMm7(&Value);
  return Value;
}

void LoadMm7(void *Buffer) { PlatformLoadMm7(static_cast<const MM7_VALUE *>(Buffer)); }

void ValidateStaticPointerTable(STATIC_POINTER_TABLE *StaticPointerTable) {
  // A halt released from outside returns here without touching the memory it refused.
  if (!ASSERT_HOLDS(StaticPointerTable != ((void *) 0))) {
    CpuDeadLoop();
    return;
  }

  EFI_HOB_GUID_TYPE *StaticPointerTableHob = HobOfTable(StaticPointerTable);
  if (!ASSERT_HOLDS(StaticPointerTableHob != ((void *) 0))) {
    CpuDeadLoop();
    return;
  }

  BOOLEAN DoesGuidMatch = IsSameGuid(NameOf(StaticPointerTableHob), &gStaticPointerTableHobGuid);
  BOOLEAN DoesSizeMatch = HobLengthOf(StaticPointerTableHob) == STATIC_POINTER_TABLE_HOB_LENGTH;
  ASSERT(DoesGuidMatch && DoesSizeMatch);
  if (!DoesGuidMatch && !DoesSizeMatch) {
    CpuDeadLoop();
  }
}

EFI_STATUS SysHostPointerLibConstructor() {
  EFI_STATUS Status = EFI_SUCCESS;
  STATIC_POINTER_TABLE *StaticPointerTable;

  void *GuidHob = FindFirstGuidHob(&gStaticPointerTableHobGuid);
  if (GuidHob != nullptr) {
    StaticPointerTable = TableOfHob(GuidHob);
    ValidateStaticPointerTable(StaticPointerTable);
  } else {
    StaticPointerTable =
        static_cast<STATIC_POINTER_TABLE *>(BuildGuidDataHob(&gStaticPointerTableHobGuid, sizeof(STATIC_POINTER_TABLE)));
    if (!ASSERT_HOLDS(StaticPointerTable != ((void *) 0))) {
      return EFI_OUT_OF_RESOURCES;
    }
    ZeroMemStores(StaticPointerTable, sizeof(STATIC_POINTER_TABLE));  // ZeroMem: the HOB just created
    Status = RegisterNotification(&mMemoryDiscoveredNotifyList);
    ASSERT_EFI_ERROR(Status);
  }

  WriteMm7(Mm7ValueOf(StaticPointerTable));
  return Status;
}

[[gnu::always_inline]] void MigrateStaticPointerTable() {
  STATIC_POINTER_TABLE *StaticPointerTable = nullptr;
  void *GuidHob = FindFirstGuidHob(&gStaticPointerTableHobGuid);
  if (ASSERT_HOLDS(GuidHob != ((void *) 0))) {
    StaticPointerTable = TableOfHob(GuidHob);
  }

  ValidateStaticPointerTable(StaticPointerTable);
  if (StaticPointerTable == nullptr) {
    return;
  }

  UINT64 Old = ReadMm7();
  DebugPrint(DEBUG_INFO, "Reload MM7 with new pointer: %p => %p\n", LowPointer(Old), StaticPointerTable);
  WriteMm7(Mm7ValueOf(StaticPointerTable));

  // A HOB too short for the whole table has had its report; a slot whose record would lie past the
  // HOB's end, in whatever follows it, is left alone. The length is read for each slot: nothing changes
  // it meanwhile, and no register has to keep it across the messages.
  for (UINTN PointerType = 0; PointerType < STATIC_POINTER_SLOT_COUNT; ++PointerType) {
    if (RecordEnd(PointerType) > HobLengthOf(HobOfTable(StaticPointerTable))) {
      continue;
    }
    UINT64 Pointer = ReadField<UINT64>(StaticPointerTable, SlotOffset(PointerType));
    if (Pointer == 0) {
      continue;
    }
    UINT32 NewPointer = ReadField<UINT32>(StaticPointerTable, NewPointerOffset(PointerType));
    DebugPrint(DEBUG_INFO, "Migration pointer type %x: %p => %p\n", PointerType, LowPointer(Pointer),
               LowPointer(NewPointer));
    UINT64 Migrated = NewPointer;
    __builtin_memcpy(reinterpret_cast<UINT8 *>(StaticPointerTable) + SlotOffset(PointerType), &Migrated,
                     sizeof(Migrated));
  }
}

EFI_STATUS LocateMpServicesPpi(EFI_PEI_MP_SERVICES_PPI **MpServices) {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  if (PeiServices == nullptr) {
    return EFI_NOT_FOUND;
  }
  return (*PeiServices)->LocatePpi(PeiServices, &EFI_PEI_MP_SERVICES_PPI_GUID, 0, nullptr,
                                   reinterpret_cast<void **>(MpServices));
}

void SyncMm7OnAllProcessors() {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  EFI_PEI_MP_SERVICES_PPI *MpServices;  // read only after LocatePpi has filled it

  EFI_STATUS Status = LocateMpServicesPpi(&MpServices);
  if (!ASSERT_EFI_ERROR_HOLDS(Status)) {
    return;
  }

  // The application processors read this value while the boot processor waits in StartupAllAPs.
  MM7_VALUE Value = ReadMm7();
  DebugPrint(DEBUG_INFO, "Sync MM7: %x\n", static_cast<UINT32>(Value));
  Status = MpServices->StartupAllAPs(PeiServices, MpServices, LoadMm7, FALSE, 0, &Value);
  if (Status != EFI_NOT_STARTED) {
    ASSERT_EFI_ERROR(Status);
  }
}

EFI_STATUS MemoryDiscoveredCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  MigrateStaticPointerTable();

  EFI_PEI_MP_SERVICES_PPI *MpServices;  // filled or not, never read here: only the status counts
  EFI_STATUS Status = LocateMpServicesPpi(&MpServices);
  if (!EFI_ERROR(Status)) {
    SyncMm7OnAllProcessors();
    return Status;
  }

  Status = RegisterNotification(&mMpServicesNotifyList);
  ASSERT_EFI_ERROR(Status);
  return Status;
}

EFI_STATUS MpServicesCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  SyncMm7OnAllProcessors();
  return EFI_SUCCESS;
}
