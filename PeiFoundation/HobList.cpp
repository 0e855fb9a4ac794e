// The HOB list: its creation, GetHobList, CreateHob and the move to permanent memory.
#include "PeiFoundationInternal.h"

#include <Ppi/MemoryDiscovered.h>

namespace PeiFoundationInternal {
namespace {

constexpr UINTN HobAlignment = 8;
constexpr UINTN EndHobSize = sizeof(EFI_HOB_GENERIC_HEADER);
constexpr UINTN LargestHobLength = 0xFFF8;  // the largest multiple of 8 that HobLength holds
constexpr UINT32 EfiBootServicesCode = 3;

template <typename T>
T *At(EFI_PHYSICAL_ADDRESS Address) {
  return reinterpret_cast<T *>(static_cast<UINTN>(Address));
}

EFI_PHYSICAL_ADDRESS AddressOf(const void *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

// Fills what the foundation gave up: with the poison word, so that every aligned word of it reads as
// that word, or else with the scrub fill.
void FillGivenUp(const PEI_FOUNDATION_MIGRATION &Migration, void *Area, UINTN Length) {
  UINT8 *Bytes = static_cast<UINT8 *>(Area);
  for (UINTN Index = 0; Index < Length; Index++) {
    const UINTN Shift = 8 * (reinterpret_cast<UINTN>(Bytes + Index) % 4);
    Bytes[Index] = Migration.PoisonWord != 0 ? static_cast<UINT8>(Migration.PoisonWord >> Shift)
                                             : PEI_FOUNDATION_SCRUB_FILL;
  }
}

// The shortest HOB of a type: its header, which a GUID HOB's name and the hand-off table extend.
UINTN ShortestHobLength(UINT16 Type) {
  switch (Type) {
    case EFI_HOB_TYPE_GUID_EXTENSION:
      return sizeof(EFI_HOB_GUID_TYPE);
    case EFI_HOB_TYPE_HANDOFF:
      return sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    default:
      return sizeof(EFI_HOB_GENERIC_HEADER);
  }
}

void WriteHeader(void *Hob, UINT16 Type, UINT16 Length) {
  EFI_HOB_GENERIC_HEADER *Header = static_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
  Header->HobType = Type;
  Header->HobLength = Length;
  Header->Reserved = 0;
}

// A descriptor that lies in the old list, [OldBase, OldBase + Used), now lies as far into the new one.
template <typename DESCRIPTOR>
void FollowMovedList(const DESCRIPTOR **Entries, UINTN Count, EFI_PHYSICAL_ADDRESS OldBase, UINTN Used,
                     EFI_PHYSICAL_ADDRESS NewBase) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_PHYSICAL_ADDRESS Address = AddressOf(Entries[Index]);
    if (Address >= OldBase && Address - OldBase < Used) {
      Entries[Index] = At<const DESCRIPTOR>(NewBase + (Address - OldBase));
    }
  }
}

}  // namespace

// Needs an aligned area with room for the PHIT and the end-of-list HOB; PeiFoundationInitialize
// checks both first. With a 56-byte PHIT at 0x1000 and a size of 0x1000, the end HOB lies at
// 0x1038 and the free memory runs from 0x1040 to 0x2000.
void CreateHobList(PEI_FOUNDATION *Foundation, void *Memory, UINTN MemorySize) {
  EFI_HOB_HANDOFF_INFO_TABLE *Phit = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Memory);
  UINT8 *Base = static_cast<UINT8 *>(Memory);
  WriteHeader(Phit, EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  Phit->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Phit->BootMode = 0;
  Phit->EfiMemoryBottom = AddressOf(Base);
  Phit->EfiMemoryTop = AddressOf(Base) + MemorySize;
  Phit->EfiFreeMemoryTop = Phit->EfiMemoryTop;
  Phit->EfiEndOfHobList = AddressOf(Base + sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  Phit->EfiFreeMemoryBottom = Phit->EfiEndOfHobList + EndHobSize;
  WriteHeader(At<void>(Phit->EfiEndOfHobList), EFI_HOB_TYPE_END_OF_HOB_LIST, EndHobSize);
  Foundation->HobList = Phit;
}

EFI_STATUS GetHobList(PEI_SERVICES_POINTER PeiServices, void **HobList) {
  if (HobList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HobList = FoundationOf(PeiServices)->HobList;
  return EFI_SUCCESS;
}

// The new HOB overwrites the end-of-list HOB, and a fresh end-of-list HOB is written behind it, so
// existing HOBs keep their addresses until the list moves to permanent memory.
EFI_STATUS CreateHob(PEI_SERVICES_POINTER PeiServices, UINT16 Type, UINT16 Length, void **Hob) {
  PEI_FOUNDATION *Foundation = FoundationOf(PeiServices);
  EFI_HOB_HANDOFF_INFO_TABLE *Phit = Foundation->HobList;
  if (Hob == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The injected fault comes before the length and space checks, so it also decides the status of
  // requests that those would refuse; only a null Hob is refused earlier.
  if (EFI_ERROR(Foundation->Faults.CreateHobStatus)) {
    if (Foundation->Faults.CreateHobWritesHob) {
      *Hob = At<void>(Phit->EfiEndOfHobList);
    }
    return Foundation->Faults.CreateHobStatus;
  }
  if (Length < ShortestHobLength(Type) || Length > LargestHobLength) {
    return EFI_INVALID_PARAMETER;
  }
  // For example, Length 0x1A gives 0x21 after adding 7, and the mask cuts that to 0x20.
  UINTN Rounded = (Length + HobAlignment - 1) & ~(HobAlignment - 1);
  // Free memory starts past the current end HOB, whose 8 bytes the new HOB takes over, so the
  // moved end HOB is already accounted for and a HOB of exactly the free size still fits. The
  // subtraction cannot wrap because the free bottom never passes the free top.
  if (Rounded > Phit->EfiFreeMemoryTop - Phit->EfiFreeMemoryBottom) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *NewHob = At<UINT8>(Phit->EfiEndOfHobList);
  WriteHeader(NewHob, Type, static_cast<UINT16>(Rounded));
  FillBytes(NewHob + sizeof(EFI_HOB_GENERIC_HEADER), Rounded - sizeof(EFI_HOB_GENERIC_HEADER),
            PEI_FOUNDATION_HOB_FILL);
  WriteHeader(NewHob + Rounded, EFI_HOB_TYPE_END_OF_HOB_LIST, EndHobSize);
  Phit->EfiEndOfHobList = AddressOf(NewHob + Rounded);
  Phit->EfiFreeMemoryBottom = Phit->EfiEndOfHobList + EndHobSize;
  *Hob = NewHob;
  return EFI_SUCCESS;
}

}  // namespace PeiFoundationInternal

using namespace PeiFoundationInternal;

void *PeiFoundationHobList(const PEI_FOUNDATION *Foundation) { return Foundation->HobList; }

EFI_STATUS PeiFoundationAllocatePages(PEI_FOUNDATION *Foundation, UINTN Pages, void **Memory) {
  if (Foundation == nullptr || Memory == nullptr || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *Phit = Foundation->HobList;
  const EFI_PHYSICAL_ADDRESS Top = Phit->EfiFreeMemoryTop & ~static_cast<EFI_PHYSICAL_ADDRESS>(PEI_FOUNDATION_PAGE_SIZE - 1);
  const EFI_PHYSICAL_ADDRESS Bottom = Phit->EfiFreeMemoryBottom + sizeof(EFI_HOB_MEMORY_ALLOCATION);
  if (Top < Bottom || (Top - Bottom) / PEI_FOUNDATION_PAGE_SIZE < Pages) {
    return EFI_OUT_OF_RESOURCES;
  }
  const EFI_PHYSICAL_ADDRESS Base = Top - static_cast<EFI_PHYSICAL_ADDRESS>(Pages) * PEI_FOUNDATION_PAGE_SIZE;
  void *Hob = nullptr;
  EFI_STATUS Status = CreateHob(PeiFoundationServices(Foundation), EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                sizeof(EFI_HOB_MEMORY_ALLOCATION), &Hob);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HOB_MEMORY_ALLOCATION_HEADER Allocation = {};
  Allocation.MemoryBaseAddress = Base;
  Allocation.MemoryLength = static_cast<UINT64>(Pages) * PEI_FOUNDATION_PAGE_SIZE;
  Allocation.MemoryType = EfiBootServicesCode;
  CopyBytes(static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GENERIC_HEADER), &Allocation, sizeof(Allocation));
  Phit->EfiFreeMemoryTop = Base;
  *Memory = At<void>(Base);
  return EFI_SUCCESS;
}

EFI_STATUS PeiFoundationInstallPermanentMemory(PEI_FOUNDATION *Foundation, void *Memory, UINTN MemorySize) {
  if (Foundation == nullptr || Memory == nullptr || reinterpret_cast<UINTN>(Memory) % HobAlignment != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Foundation->PermanentMemoryInstalled) {
    return EFI_ALREADY_STARTED;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *OldPhit = Foundation->HobList;
  EFI_PHYSICAL_ADDRESS OldBase = OldPhit->EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS OldTop = OldPhit->EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS NewBase = AddressOf(Memory);
  EFI_PHYSICAL_ADDRESS NewTop = NewBase + MemorySize;
  if (NewBase < OldTop && OldBase < NewTop) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Used = static_cast<UINTN>(OldPhit->EfiFreeMemoryBottom - OldBase);
  const PEI_FOUNDATION_MIGRATION &Migration = Foundation->Migration;
  // Moved services take the top of the new memory, on a HOB's alignment whatever the memory's size (so
  // that every pointer in them is aligned); the HOB list's memory then ends where they begin.
  if (Migration.MoveServices) {
    if (MemorySize < sizeof(PEI_SERVICES_BLOCK)) {
      return EFI_OUT_OF_RESOURCES;
    }
    NewTop = (NewTop - sizeof(PEI_SERVICES_BLOCK)) & ~static_cast<EFI_PHYSICAL_ADDRESS>(HobAlignment - 1);
  }
  if (NewTop - NewBase < Used || Foundation->PpiCount == PEI_FOUNDATION_MAX_PPIS) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyBytes(Memory, At<void>(OldBase), Used);
  EFI_HOB_HANDOFF_INFO_TABLE *NewPhit = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Memory);
  NewPhit->EfiMemoryBottom = NewBase;
  NewPhit->EfiMemoryTop = NewTop;
  NewPhit->EfiFreeMemoryTop = NewTop;
  NewPhit->EfiEndOfHobList = NewBase + (OldPhit->EfiEndOfHobList - OldBase);
  NewPhit->EfiFreeMemoryBottom = NewBase + Used;
  FollowMovedList(Foundation->Ppis, Foundation->PpiCount, OldBase, Used, NewBase);
  FollowMovedList(Foundation->Notifications, Foundation->NotificationCount, OldBase, Used, NewBase);
  // Anything still pointing into the old area now reads the fill, not a HOB list.
  FillGivenUp(Migration, At<void>(OldBase), static_cast<UINTN>(OldTop - OldBase));
  Foundation->HobList = NewPhit;
  Foundation->PermanentMemoryInstalled = TRUE;
  if (Migration.MoveServices) {
    PEI_SERVICES_BLOCK *Old = Foundation->Current;
    PEI_SERVICES_BLOCK *Moved = At<PEI_SERVICES_BLOCK>(NewTop);
    FillServicesBlock(Moved, Foundation);
    Foundation->Current = Moved;
    UINTN PeiServices = reinterpret_cast<UINTN>(PeiFoundationServices(Foundation));
    CopyBytes(Foundation->IdtBase - PEI_FOUNDATION_IDT_POINTER_SIZE, &PeiServices, sizeof(PeiServices));
    FillGivenUp(Migration, Old, sizeof(*Old));
  }
  if (Migration.Migrated != nullptr) {
    Migration.Migrated(Migration.MigratedContext);
  }

  EFI_PEI_PPI_DESCRIPTOR *Descriptor = &Foundation->PermanentMemoryPpiDescriptor;
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid = &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID;
  Descriptor->Ppi = nullptr;
  return InstallPpi(PeiFoundationServices(Foundation), Descriptor);
}
