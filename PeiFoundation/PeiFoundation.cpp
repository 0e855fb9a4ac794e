// Setting up a foundation, its services table and the services pointer below the IDT; module dispatch.
#include "PeiFoundationInternal.h"

using namespace PeiFoundationInternal;

namespace {

void FillServicesTable(EFI_PEI_SERVICES *Services, UINT32 Revision) {
  Services->Hdr.Signature = PEI_SERVICES_SIGNATURE;
  Services->Hdr.Revision = Revision;
  Services->Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  Services->Hdr.CRC32 = 0;
  Services->Hdr.Reserved = 0;
  Services->InstallPpi = InstallPpi;
  Services->ReInstallPpi = ReInstallPpi;
  Services->LocatePpi = LocatePpi;
  Services->NotifyPpi = NotifyPpi;
  Services->GetBootMode = Unsupported;
  Services->SetBootMode = Unsupported;
  Services->GetHobList = GetHobList;
  Services->CreateHob = CreateHob;
  Services->FfsFindNextVolume = Unsupported;
  Services->FfsFindNextFile = Unsupported;
  Services->FfsFindSectionData = Unsupported;
  Services->InstallPeiMemory = Unsupported;
  Services->AllocatePages = Unsupported;
  Services->AllocatePool = Unsupported;
  Services->CopyMem = Unsupported;
  Services->SetMem = Unsupported;
  Services->ReportStatusCode = Unsupported;
  Services->ResetSystem = Unsupported;
  Services->CpuIo = nullptr;
  Services->PciCfg = nullptr;
  Services->FfsFindFileByName = Unsupported;
  Services->FfsGetFileInfo = Unsupported;
  Services->FfsGetVolumeInfo = Unsupported;
  Services->RegisterForShadow = RegisterForShadow;
  Services->FindSectionData3 = Unsupported;
  Services->FfsGetFileInfo2 = Unsupported;
  Services->ResetSystem2 = Unsupported;
  Services->FreePages = Unsupported;
  if (Revision < PEI_SERVICES_REVISION_PI_1_0) {
    // The older table ends with PciCfg; what lies after it is no member of it.
    Services->Hdr.HeaderSize = offsetof(EFI_PEI_SERVICES, FfsFindFileByName);
    FillBytes(&Services->FfsFindFileByName, sizeof(EFI_PEI_SERVICES) - offsetof(EFI_PEI_SERVICES, FfsFindFileByName), 0);
  }
}

}  // namespace

EFI_STATUS PeiFoundationInternal::Unsupported() { return EFI_UNSUPPORTED; }

void PeiFoundationInternal::FillServicesBlock(PEI_SERVICES_BLOCK *Block, PEI_FOUNDATION *Foundation) {
  FillServicesTable(&Block->Services, Foundation->ServicesRevision);
  Block->ServicesPointer = &Block->Services;
  Block->Foundation = Foundation;
}

EFI_STATUS PeiFoundationInitialize(PEI_FOUNDATION *Foundation, void *HobMemory, UINTN HobMemorySize, void *IdtBase) {
  UINTN Idt = reinterpret_cast<UINTN>(IdtBase);
  if (Foundation == nullptr || HobMemory == nullptr || reinterpret_cast<UINTN>(HobMemory) % 8 != 0 ||
      Idt < PEI_FOUNDATION_IDT_POINTER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  if (HobMemorySize < sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER)) {
    return EFI_OUT_OF_RESOURCES;
  }
  FillBytes(Foundation, sizeof(*Foundation), 0);
  Foundation->ServicesRevision = PEI_FOUNDATION_SERVICES_REVISION;
  FillServicesBlock(&Foundation->Block, Foundation);
  Foundation->Current = &Foundation->Block;
  CreateHobList(Foundation, HobMemory, HobMemorySize);
  Foundation->IdtBase = static_cast<UINT8 *>(IdtBase);
  UINTN PeiServices = reinterpret_cast<UINTN>(PeiFoundationServices(Foundation));
  CopyBytes(Foundation->IdtBase - PEI_FOUNDATION_IDT_POINTER_SIZE, &PeiServices, sizeof(PeiServices));
  return EFI_SUCCESS;
}

void PeiFoundationSetServicesRevision(PEI_FOUNDATION *Foundation, UINT32 Revision) {
  Foundation->ServicesRevision = Revision;
  FillServicesTable(&Foundation->Current->Services, Revision);
}

EFI_STATUS PeiFoundationInternal::RegisterForShadow(EFI_PEI_FILE_HANDLE FileHandle) {
  PEI_SERVICES_POINTER PeiServices;
  CopyBytes(&PeiServices, PeiFoundationIdtBase() - PEI_FOUNDATION_IDT_POINTER_SIZE, sizeof(PeiServices));
  PEI_FOUNDATION *Foundation = FoundationOf(PeiServices);
  if (EFI_ERROR(Foundation->Faults.RegisterForShadowStatus)) {
    return Foundation->Faults.RegisterForShadowStatus;
  }
  if (Foundation->ShadowRequested == nullptr) {
    return EFI_NOT_FOUND;
  }
  return Foundation->ShadowRequested(Foundation->ShadowRequestedContext, FileHandle);
}

PEI_SERVICES_POINTER PeiFoundationServices(PEI_FOUNDATION *Foundation) { return &Foundation->Current->ServicesPointer; }

EFI_STATUS PeiFoundationDispatch(PEI_FOUNDATION *Foundation, EFI_PEIM_ENTRY_POINT2 EntryPoint,
                                 EFI_PEI_FILE_HANDLE FileHandle) {
  if (Foundation == nullptr || EntryPoint == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A module may dispatch another from its entry point; each dispatch serves the PPIs installed in it.
  BOOLEAN OuterDispatching = Foundation->Dispatching;
  // Saved for nesting. If the outer dispatch began with 3 PPIs and its module installs one, a
  // nested dispatch begins at index 4; once that returns, the outer start of 3 is back, so the
  // outer notifications also cover what the nested module installed.
  UINTN OuterFirstPpi = Foundation->DispatchFirstPpi;
  Foundation->Dispatching = TRUE;
  Foundation->DispatchFirstPpi = Foundation->PpiCount;
  EFI_STATUS Status = EntryPoint(FileHandle, PeiFoundationServices(Foundation));
  // Runs whatever status the entry point returned, and before the outer values are restored, since
  // the function gets only the foundation and must still find this dispatch's first index there.
  RunDispatchNotifications(Foundation);
  Foundation->Dispatching = OuterDispatching;
  Foundation->DispatchFirstPpi = OuterFirstPpi;
  return Status;
}
