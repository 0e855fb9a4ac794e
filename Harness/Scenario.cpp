#include "Scenario.h"

#include <Guid/StaticPointerTable.h>
#include <Ppi/AdapterPpi.h>
#include <Ppi/MpServices.h>

#include "HarnessCpu.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"
#include "ReservedMemoryProvider.h"
#include "StackPaint.h"

using HarnessReport::Check;
using HarnessReport::Print;

namespace {

// What the module that fills the static pointer table puts there: slot, value before the move,
// the record's NewPointer. Slot 9 has only its high half set; slot 15 moves to 0.
struct TABLE_ENTRY {
  UINT32 Slot;
  UINT64 Pointer;
  UINT32 NewPointer;
};
constexpr TABLE_ENTRY mTableEntries[] = {
    {1, HarnessLayout::TemporaryMemory + 0x1000, HarnessLayout::PermanentMemory + 0x1000},
    {4, HarnessLayout::TemporaryMemory + 0x2000, HarnessLayout::PermanentMemory + 0x2000},
    {9, 0x0000000100000000ULL, HarnessLayout::PermanentMemory + 0x9000},
    {15, HarnessLayout::TemporaryMemory + 0x3000, 0},
};
// A slot left empty whose record nonetheless holds a NewPointer: it must stay empty.
constexpr UINT32 mEmptySlot = 2;
constexpr UINT32 mEmptySlotNewPointer = 0xDEAD0000;
constexpr UINT32 RecordOpaque(UINT32 Slot, UINT32 Half) { return 0x4F500000u | (Slot << 4) | Half; }

struct STACK_RECORD {
  UINT32 Used;
  const char *During;
};
constexpr UINT32 MaxStackRecords = 16;
STACK_RECORD mStack[MaxStackRecords];
UINT32 mStackRecords;

// Every call into the module runs on a freshly painted stack; what it overwrote is its depth.
template <typename BODY>
void Measured(const char *During, BODY &&Body) {
  UINT32 Used = StackPaint::MeasureCall([](void *Context) { (*static_cast<BODY *>(Context))(); }, &Body);
  if (mStackRecords < MaxStackRecords) {
    mStack[mStackRecords++] = {Used, During};
  }
}

void ReportStack() {
  Print("\n== Stack ==\n");
  STACK_RECORD Deepest = {0, "no call"};
  for (UINT32 Index = 0; Index < mStackRecords; Index++) {
    Print("%5u bytes during %s\n", mStack[Index].Used, mStack[Index].During);
    if (mStack[Index].Used > Deepest.Used) {
      Deepest = mStack[Index];
    }
  }
  Print("Deepest stack use of the module: %u bytes (during %s)\n", Deepest.Used, Deepest.During);
}

bool SameBytes(const void *First, const void *Second, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(First);
  const UINT8 *B = static_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return false;
    }
  }
  return true;
}

bool AllBytes(const void *Memory, UINTN Length, UINT8 Value) {
  const UINT8 *Byte = static_cast<const UINT8 *>(Memory);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Byte[Index] != Value) {
      return false;
    }
  }
  return true;
}

bool InImage(const TE_LOADED_IMAGE &Image, const void *Address) {
  UINT32 Value = reinterpret_cast<UINT32>(Address);
  return Value >= Image.RuntimeBase && Value < Image.ImageEnd;
}

// The first GUID HOB named with the table's GUID, found the way any module would: by walking the list.
EFI_HOB_GUID_TYPE *FindTableHob(PEI_FOUNDATION *Foundation) {
  UINT8 *Hob = static_cast<UINT8 *>(PeiFoundationHobList(Foundation));
  for (;;) {
    EFI_HOB_GENERIC_HEADER *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength == 0) {
      return nullptr;
    }
    EFI_HOB_GUID_TYPE *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        SameBytes(&GuidHob->Name, &STATIC_POINTER_TABLE_HOB_GUID, sizeof(EFI_GUID))) {
      return GuidHob;
    }
    Hob += Header->HobLength;
  }
}

STATIC_POINTER_TABLE *TableOf(EFI_HOB_GUID_TYPE *Hob) {
  return reinterpret_cast<STATIC_POINTER_TABLE *>(reinterpret_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE));
}

void PrintBlock(const char *Title, const UINT8 *Block) {
  Print("%s:\n", Title);
  for (UINTN Row = 0; Row < PARAMETER_BLOCK_SIZE; Row += 22) {
    Print("   ");
    for (UINTN Column = Row; Column < Row + 22; Column++) {
      Print(" %02X", Block[Column]);
    }
    Print("\n");
  }
}

void PrintTable(const char *Title, const STATIC_POINTER_TABLE *Table) {
  Print("%s (at 0x%08X):\n", Title, reinterpret_cast<UINT32>(Table));
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    if (Table->Pointers[Slot] != 0 || Table->Migration[Slot].NewPointer != 0) {
      Print("    slot %2u: pointer 0x%016llX, record NewPointer 0x%08X\n", Slot, Table->Pointers[Slot],
            Table->Migration[Slot].NewPointer);
    }
  }
}

// ---- the consumer of the adapter PPI ----

ADAPTER_PPI *LocateAdapter(PEI_SERVICES_POINTER PeiServices) {
  void *Ppi = nullptr;
  EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, &ADAPTER_PPI_GUID, 0, nullptr, &Ppi);
  Check(Status == EFI_SUCCESS && Ppi != nullptr, "LocatePpi(adapter PPI) = %r, PPI at 0x%08X", Status,
        reinterpret_cast<UINT32>(Ppi));
  return Status == EFI_SUCCESS ? static_cast<ADAPTER_PPI *>(Ppi) : nullptr;
}

void FillRequest(ADAPTER_PPI *Adapter, UINT8 Seed) {
  for (UINTN Index = 0; Index < PARAMETER_BLOCK_SIZE; Index++) {
    Adapter->ParameterBlock[Index] = static_cast<UINT8>(Seed + Index * 7);
  }
}

EFI_STATUS CallProgramPrmrr(ADAPTER_PPI *Adapter, const char *During) {
  EFI_STATUS Status = EFI_SUCCESS;
  Measured(During, [&] { Status = Adapter->ProgramPrmrr(Adapter); });
  return Status;
}

void PlayConsumer(PEI_SERVICES_POINTER PeiServices, const TE_LOADED_IMAGE &Image, const SCENARIO_OPTIONS &Options) {
  Print("\n== Consumer of the adapter PPI ==\n");
  ADAPTER_PPI *Adapter = LocateAdapter(PeiServices);
  if (Adapter == nullptr) {
    return;
  }
  Check(InImage(Image, Adapter), "the adapter PPI lies in the module's image");
  Check(Adapter->Head[0] == 1 && Adapter->Head[1] == 0, "its head holds the 64-bit value 1 (0x%08X%08X)",
        Adapter->Head[1], Adapter->Head[0]);
  Check(AllBytes(Adapter->ParameterBlock, PARAMETER_BLOCK_SIZE, 0), "its parameter block is all zero after the entry");
  Check(InImage(Image, reinterpret_cast<void *>(Adapter->ClearFieldsUnsupported)) &&
            InImage(Image, reinterpret_cast<void *>(Adapter->ProgramPrmrr)) &&
            InImage(Image, reinterpret_cast<void *>(Adapter->ServiceUnsupported)),
        "its three services (0x%08X, 0x%08X, 0x%08X) lie in the relocated image",
        reinterpret_cast<UINT32>(Adapter->ClearFieldsUnsupported), reinterpret_cast<UINT32>(Adapter->ProgramPrmrr),
        reinterpret_cast<UINT32>(Adapter->ServiceUnsupported));

  RESERVED_MEMORY_PROVIDER *Provider = ReservedMemoryProvider();
  UINT8 FirstRequest[PARAMETER_BLOCK_SIZE];
  FillRequest(Adapter, 0x11);
  for (UINTN Index = 0; Index < PARAMETER_BLOCK_SIZE; Index++) {
    FirstRequest[Index] = Adapter->ParameterBlock[Index];
  }
  EFI_STATUS Status = CallProgramPrmrr(Adapter, "_ProgramPrmrr before the provider exists");
  Check(Status == EFI_NOT_FOUND, "_ProgramPrmrr before the reserved-memory provider exists = %r (expected %r)", Status,
        EFI_NOT_FOUND);

  if (Options.ProviderPresent) {
    Status = InstallReservedMemoryProvider(PeiServices);
    Check(Status == EFI_SUCCESS, "the provider installs the reserved-memory PPI = %r", Status);
  } else {
    Print("The reserved-memory provider is absent in this scenario.\n");
  }
  Status = CallProgramPrmrr(Adapter, "_ProgramPrmrr after the provider installed its PPI");
  if (Options.ProviderPresent) {
    Check(Status == EFI_SUCCESS, "_ProgramPrmrr after the provider installed its PPI = %r (the status of Program)",
          Status);
    Check(Provider->ProgramCalls == 1 && Provider->LastThis == &Provider->Ppi,
          "Program was called once, with the provider's own PPI (%u calls)", Provider->ProgramCalls);
    Check(SameBytes(Provider->Ppi.ParameterBlock, FirstRequest, PARAMETER_BLOCK_SIZE) &&
              SameBytes(Provider->BlockAtFirstCall, FirstRequest, PARAMETER_BLOCK_SIZE),
          "the provider's parameter block equals the consumer's, byte for byte, when Program runs");
  } else {
    Check(Status == EFI_NOT_FOUND, "_ProgramPrmrr with the provider still absent = %r (expected %r)", Status,
          EFI_NOT_FOUND);
  }

  FillRequest(Adapter, 0xC3);
  Status = CallProgramPrmrr(Adapter, "_ProgramPrmrr once more");
  if (Options.ProviderPresent) {
    Check(Status == EFI_UNSUPPORTED, "_ProgramPrmrr once the provider was located = %r (expected %r)", Status,
          EFI_UNSUPPORTED);
    Check(Provider->ProgramCalls == 1, "Program was not called again");
    Check(SameBytes(Provider->Ppi.ParameterBlock, FirstRequest, PARAMETER_BLOCK_SIZE),
          "the provider's block still holds the first request although the consumer's changed");
    Check(Provider->Ppi.Head[0] == RESERVED_MEMORY_PROVIDER_HEAD_LOW &&
              Provider->Ppi.Head[1] == RESERVED_MEMORY_PROVIDER_HEAD_HIGH,
          "the provider's head is unchanged");
    PrintBlock("The provider's parameter block", Provider->Ppi.ParameterBlock);
  } else {
    Check(Status == EFI_NOT_FOUND, "_ProgramPrmrr, third call without a provider = %r (expected %r)", Status,
          EFI_NOT_FOUND);
  }

  for (UINTN Index = 0; Index < PARAMETER_BLOCK_SIZE; Index++) {
    Adapter->ParameterBlock[Index] = 0xFF;
  }
  Measured("ClearFieldsUnsupported", [&] { Status = Adapter->ClearFieldsUnsupported(Adapter); });
  Check(Status == EFI_UNSUPPORTED, "ClearFieldsUnsupported = %r", Status);
  bool Cleared = AllBytes(Adapter->ParameterBlock + PARAMETER_BLOCK_CLEARED_FIELD_1, 8, 0) &&
                 AllBytes(Adapter->ParameterBlock + PARAMETER_BLOCK_CLEARED_FIELD_2, 8, 0);
  bool Kept = AllBytes(Adapter->ParameterBlock, PARAMETER_BLOCK_CLEARED_FIELD_1, 0xFF) &&
              AllBytes(Adapter->ParameterBlock + PARAMETER_BLOCK_CLEARED_FIELD_1 + 8,
                       PARAMETER_BLOCK_CLEARED_FIELD_2 - PARAMETER_BLOCK_CLEARED_FIELD_1 - 8, 0xFF) &&
              Adapter->Head[0] == 1 && Adapter->Head[1] == 0;
  Check(Cleared && Kept, "it cleared block bytes 16-23 and 80-87 and nothing else");
  Measured("ServiceUnsupported", [&] { Status = Adapter->ServiceUnsupported(); });
  Check(Status == EFI_UNSUPPORTED, "ServiceUnsupported = %r", Status);
}

// ---- the module that fills the static pointer table ----

STATIC_POINTER_TABLE *PlayTableFiller(PEI_FOUNDATION *Foundation) {
  Print("\n== Static pointer table ==\n");
  EFI_HOB_GUID_TYPE *Hob = FindTableHob(Foundation);
  if (!Check(Hob != nullptr, "the HOB list holds the static pointer table HOB")) {
    return nullptr;
  }
  STATIC_POINTER_TABLE *Table = TableOf(Hob);
  UINT64 Mm7 = HarnessCpu::StoreMm7();
  Print("Table HOB at 0x%08X, table at 0x%08X, in temporary memory (HOB list at 0x%08X)\n",
        reinterpret_cast<UINT32>(Hob), reinterpret_cast<UINT32>(Table),
        reinterpret_cast<UINT32>(PeiFoundationHobList(Foundation)));
  Check(Hob->Header.HobLength == STATIC_POINTER_TABLE_HOB_LENGTH, "its HobLength is %u", Hob->Header.HobLength);
  Check(AllBytes(Table, sizeof(*Table), 0), "its 320 bytes are zero");
  Check(Mm7 == reinterpret_cast<UINT32>(Table), "boot processor MM7 = 0x%016llX, the table's address", Mm7);

  for (const TABLE_ENTRY &Entry : mTableEntries) {
    Table->Pointers[Entry.Slot] = Entry.Pointer;
    Table->Migration[Entry.Slot].NewPointer = Entry.NewPointer;
  }
  Table->Migration[mEmptySlot].NewPointer = mEmptySlotNewPointer;
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    Table->Migration[Slot].Opaque[0] = RecordOpaque(Slot, 0);
    Table->Migration[Slot].Opaque[1] = RecordOpaque(Slot, 1);
  }
  PrintTable("Filled before permanent memory", Table);
  return Table;
}

void CheckMigratedTable(PEI_FOUNDATION *Foundation, UINT32 OldHobOffset) {
  EFI_HOB_GUID_TYPE *Hob = FindTableHob(Foundation);
  if (!Check(Hob != nullptr, "the moved HOB list still holds the table HOB")) {
    return;
  }
  STATIC_POINTER_TABLE *Table = TableOf(Hob);
  Print("Table HOB at 0x%08X, table at 0x%08X, in permanent memory (HOB list at 0x%08X)\n",
        reinterpret_cast<UINT32>(Hob), reinterpret_cast<UINT32>(Table),
        reinterpret_cast<UINT32>(PeiFoundationHobList(Foundation)));
  Check(reinterpret_cast<UINT32>(Hob) - HarnessLayout::PermanentMemory == OldHobOffset,
        "it kept its place in the list");
  UINT64 Mm7 = HarnessCpu::StoreMm7();
  Check(Mm7 == reinterpret_cast<UINT32>(Table), "boot processor MM7 = 0x%016llX, the table's new address", Mm7);
  PrintTable("Migrated", Table);
  bool SlotsMigrated = true;
  for (const TABLE_ENTRY &Entry : mTableEntries) {
    SlotsMigrated = SlotsMigrated && Table->Pointers[Entry.Slot] == Entry.NewPointer;
  }
  Check(SlotsMigrated, "every slot in use holds its record's NewPointer, high half zero");
  bool OthersEmpty = true;
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    bool InUse = false;
    for (const TABLE_ENTRY &Entry : mTableEntries) {
      InUse = InUse || Entry.Slot == Slot;
    }
    OthersEmpty = OthersEmpty && (InUse || Table->Pointers[Slot] == 0);
  }
  Check(OthersEmpty, "empty slots stayed empty (slot %u despite its record's NewPointer)", mEmptySlot);
  bool RecordsKept = Table->Migration[mEmptySlot].NewPointer == mEmptySlotNewPointer;
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    RecordsKept = RecordsKept && Table->Migration[Slot].Opaque[0] == RecordOpaque(Slot, 0) &&
                  Table->Migration[Slot].Opaque[1] == RecordOpaque(Slot, 1);
  }
  Check(RecordsKept, "the migration records are unchanged");
}

// ---- the application processors ----

struct READ_BACK {
  UINT32 Expected;   // processors that must meet at the rendezvous
  UINT32 Met;        // processors that reached it
  struct {
    UINT32 Ran;
    UINT32 SawEveryone;
    UINT64 Mm7;
    UINT16 TagWord;
  } Processor[HarnessLayout::MaxApplicationProcessors];
};
READ_BACK mReadBack;

// Under QEMU's TCG each PAUSE leaves the translated code, so this bound lasts a few seconds: far longer
// than processors that run together need to meet, short enough that processors run one after another
// fail the check instead of the boot's time limit.
constexpr UINT32 RendezvousSpins = 2000000u;

// Runs on every application processor: first a rendezvous that all of them must reach while the others
// wait (they only can if they run at the same time), then the tag word before any MMX instruction of
// its own, then MM7.
void ReadBackMm7(void *Argument) {
  READ_BACK *ReadBack = static_cast<READ_BACK *>(Argument);
  INT32 Self = HarnessMp::CurrentApplicationProcessor();
  if (Self < 0) {
    return;
  }
  __atomic_add_fetch(&ReadBack->Met, 1u, __ATOMIC_SEQ_CST);
  UINT32 SawEveryone = 0;
  for (UINT32 Spin = 0; Spin < RendezvousSpins; Spin++) {
    if (__atomic_load_n(&ReadBack->Met, __ATOMIC_SEQ_CST) == ReadBack->Expected) {
      SawEveryone = 1;
      break;
    }
    HarnessCpu::Pause();
  }
  UINT16 TagWord = HarnessCpu::FpuTagWord();
  UINT64 Mm7 = HarnessCpu::StoreMm7();
  ReadBack->Processor[Self].TagWord = TagWord;
  ReadBack->Processor[Self].Mm7 = Mm7;
  ReadBack->Processor[Self].SawEveryone = SawEveryone;
  __atomic_store_n(&ReadBack->Processor[Self].Ran, 1u, __ATOMIC_SEQ_CST);
}

void ReportBroadcast(const TE_LOADED_IMAGE &Image) {
  Print("\n== MM7 on every processor ==\n");
  const UINT32 Processors = HarnessMp::ProcessorCount();
  Print("Processors: %u (the boot processor and %u application processors)\n", Processors,
        Processors > 0 ? Processors - 1 : 0);
  const UINT64 BspMm7 = HarnessCpu::StoreMm7();
  Print("Boot processor         MM7 = 0x%016llX\n", BspMm7);
  if (Check(HarnessMp::StartupCount() >= 1, "the module called StartupAllAPs")) {
    const HarnessMp::STARTUP_RECORD &Broadcast = HarnessMp::Startup(0);
    Check(InImage(Image, reinterpret_cast<void *>(Broadcast.Procedure)) && !Broadcast.SingleThread,
          "with a procedure of its own (0x%08X), all processors at once",
          reinterpret_cast<UINT32>(Broadcast.Procedure));
    if (Processors <= 1) {
      Check(Broadcast.Status == EFI_NOT_STARTED, "StartupAllAPs without application processors = %r",
            Broadcast.Status);
    } else {
      Check(Broadcast.Status == EFI_SUCCESS && Broadcast.ProcessorsRun == Processors - 1,
            "StartupAllAPs = %r, ran on %u application processors", Broadcast.Status, Broadcast.ProcessorsRun);
      Print("Stack the module's procedure used on an application processor: %u bytes at most\n",
            Broadcast.DeepestStack);
    }
  }
  if (Processors <= 1) {
    return;
  }

  mReadBack.Expected = Processors - 1;
  EFI_STATUS Status =
      HarnessMp::Ppi()->StartupAllAPs(nullptr, HarnessMp::Ppi(), ReadBackMm7, FALSE, 0, &mReadBack);
  Check(Status == EFI_SUCCESS, "read-back on every application processor = %r", Status);
  for (UINT32 Index = 0; Index < HarnessMp::ArrivedCount(); Index++) {
    const auto &Result = mReadBack.Processor[Index];
    Print("Processor (APIC ID %2u) MM7 = 0x%016llX, x87 tag word 0x%04X\n", HarnessMp::ApicIdOf(Index), Result.Mm7,
          Result.TagWord);
    Check(Result.Ran == 1 && Result.Mm7 == BspMm7, "application processor %u: MM7 equals the boot processor's",
          Index + 1);
    Check(Result.Ran == 1 && Result.TagWord == 0xFFFF, "application processor %u: MMX state empty", Index + 1);
    Check(Result.SawEveryone == 1, "application processor %u ran alongside all the others", Index + 1);
  }
}

}  // namespace

void RunScenario(PEI_FOUNDATION *Foundation, const TE_LOADED_IMAGE &Image, const SCENARIO_OPTIONS &Options) {
  PEI_SERVICES_POINTER PeiServices = PeiFoundationServices(Foundation);
  EFI_STATUS Status;

  if (Options.MpServices == MP_SERVICES_TIMING::BeforeMemory) {
    Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList());
    Check(Status == EFI_SUCCESS, "MP services PPI installed before the module runs = %r", Status);
  }

  Print("\n== Dispatch ==\n");
  Measured("the entry point", [&] {
    Status = PeiFoundationDispatch(Foundation, reinterpret_cast<EFI_PEIM_ENTRY_POINT2>(Image.EntryPoint), nullptr);
  });
  Check(Status == EFI_SUCCESS, "the entry point returned %r", Status);

  PlayConsumer(PeiServices, Image, Options);
  STATIC_POINTER_TABLE *Table = PlayTableFiller(Foundation);
  const UINT32 OldHobOffset =
      Table == nullptr ? 0
                       : reinterpret_cast<UINT32>(Table) - sizeof(EFI_HOB_GUID_TYPE) - HarnessLayout::TemporaryMemory;

  Print("\n== Permanent memory ==\n");
  const UINT32 BroadcastsBefore = HarnessMp::StartupCount();
  Measured("the permanent-memory notification", [&] {
    Status = PeiFoundationInstallPermanentMemory(Foundation, reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
                                                 HarnessLayout::PermanentMemorySize);
  });
  Check(Status == EFI_SUCCESS, "permanent memory installed at 0x%08X = %r", HarnessLayout::PermanentMemory, Status);
  Check(PeiFoundationHobList(Foundation) == reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
        "the HOB list moved from 0x%08X to 0x%08X", HarnessLayout::TemporaryMemory,
        reinterpret_cast<UINT32>(PeiFoundationHobList(Foundation)));
  Check(AllBytes(reinterpret_cast<void *>(HarnessLayout::TemporaryMemory), HarnessLayout::TemporaryMemorySize,
                 PEI_FOUNDATION_SCRUB_FILL),
        "the old HOB list area is scrubbed");
  if (Table != nullptr) {
    CheckMigratedTable(Foundation, OldHobOffset);
  }

  switch (Options.MpServices) {
    case MP_SERVICES_TIMING::BeforeMemory:
      Check(HarnessMp::StartupCount() == BroadcastsBefore + 1, "the broadcast came with permanent memory");
      ReportBroadcast(Image);
      break;
    case MP_SERVICES_TIMING::AfterMemory:
      Check(HarnessMp::StartupCount() == 0, "no broadcast yet: the MP services PPI is not installed");
      Measured("the MP services notification",
               [&] { Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList()); });
      Check(Status == EFI_SUCCESS, "MP services PPI installed after permanent memory = %r", Status);
      Check(HarnessMp::StartupCount() == 1, "the broadcast came with the MP services PPI");
      ReportBroadcast(Image);
      break;
    case MP_SERVICES_TIMING::Never:
      Check(HarnessMp::StartupCount() == 0, "no MP services PPI, no broadcast; application processors left asleep");
      break;
  }

  ReportStack();
}
