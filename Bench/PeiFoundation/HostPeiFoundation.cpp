#include "HostPeiFoundation.h"

#include <SimulatedMachine.h>

#include <cstdlib>
#include <cstring>

namespace Bench {
namespace {

constexpr UINTN IdtEntries = 256;
constexpr UINTN IdtEntrySize = 8;

// Size in bytes rounded up to whole 8-byte words.
size_t Words(UINTN Size) { return (Size + 7) / 8; }

}  // namespace

HostPeiFoundation::HostPeiFoundation(UINTN TemporaryMemorySize, UINTN PermanentMemorySize)
    : IdtArea(1 + IdtEntries), TemporaryArea(Words(TemporaryMemorySize)), PermanentArea(Words(PermanentMemorySize)) {
  // The first word of the IDT area lies below the IDT and receives the services pointer.
  UINT8 *Idt = reinterpret_cast<UINT8 *>(IdtArea.data() + 1);
  EFI_STATUS Status = PeiFoundationInitialize(&State, TemporaryMemory(), TemporaryMemorySize, Idt);
  if (EFI_ERROR(Status)) {
    std::abort();  // a bench set-up error: the requested temporary memory cannot hold a HOB list
  }
  IA32_DESCRIPTOR Idtr{};
  Idtr.Limit = static_cast<UINT16>(IdtEntries * IdtEntrySize - 1);
  Idtr.Base = reinterpret_cast<UINTN>(Idt);
  Simulated::Machine::Instance().SetIdtr(Idtr);
}

HostPeiFoundation::~HostPeiFoundation() {
  IA32_DESCRIPTOR Current = Simulated::Machine::Instance().GetIdtr();
  if (Current.Base == reinterpret_cast<UINTN>(State.IdtBase)) {
    Simulated::Machine::Instance().SetIdtr(IA32_DESCRIPTOR{});
  }
}

EFI_STATUS HostPeiFoundation::Dispatch(EFI_PEIM_ENTRY_POINT2 EntryPoint, EFI_PEI_FILE_HANDLE FileHandle) {
  return PeiFoundationDispatch(&State, EntryPoint, FileHandle);
}

EFI_STATUS HostPeiFoundation::InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  return Services()->InstallPpi(PeiServices(), PpiList);
}

EFI_STATUS HostPeiFoundation::LocatePpi(const EFI_GUID *Guid, void **Ppi, UINTN Instance,
                                        EFI_PEI_PPI_DESCRIPTOR **Descriptor) {
  return Services()->LocatePpi(PeiServices(), Guid, Instance, Descriptor, Ppi);
}

EFI_STATUS HostPeiFoundation::NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  return Services()->NotifyPpi(PeiServices(), NotifyList);
}

EFI_STATUS HostPeiFoundation::CreateHob(UINT16 Type, UINT16 Length, void **Hob) {
  return Services()->CreateHob(PeiServices(), Type, Length, Hob);
}

EFI_STATUS HostPeiFoundation::InstallPermanentMemory() {
  return PeiFoundationInstallPermanentMemory(&State, PermanentMemory(), PermanentMemorySize());
}

std::vector<EFI_HOB_GENERIC_HEADER *> HostPeiFoundation::Hobs() {
  std::vector<EFI_HOB_GENERIC_HEADER *> List;
  UINT8 *Hob = reinterpret_cast<UINT8 *>(Phit());
  UINT8 *End = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Phit()->EfiEndOfHobList));
  while (Hob <= End) {
    auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
    List.push_back(Header);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      break;
    }
    Hob += Header->HobLength;
  }
  return List;
}

EFI_HOB_GUID_TYPE *HostPeiFoundation::AddGuidHob(const EFI_GUID &Guid, UINT16 HobLength, UINT8 Fill) {
  void *Hob = nullptr;
  if (HobLength < sizeof(EFI_HOB_GUID_TYPE) || EFI_ERROR(CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, HobLength, &Hob))) {
    return nullptr;
  }
  auto *GuidHob = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  std::memcpy(&GuidHob->Name, &Guid, sizeof(Guid));
  std::memset(GuidHob + 1, Fill, GuidHob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE));
  return GuidHob;
}

}  // namespace Bench

// What the foundation's RegisterForShadow reads: the simulated machine's IDTR.
UINT8 *PeiFoundationIdtBase() { return reinterpret_cast<UINT8 *>(Simulated::Machine::Instance().GetIdtr().Base); }
