// The HOB list through the PEI services. Nothing is remembered between calls: the list moves when
// permanent memory is installed.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/PeiServicesTablePointerLib.h>

namespace {

const EFI_HOB_GENERIC_HEADER *HeaderOf(const void *Hob) { return static_cast<const EFI_HOB_GENERIC_HEADER *>(Hob); }

void *NextHob(const void *Hob) {
  return const_cast<UINT8 *>(static_cast<const UINT8 *>(Hob)) + HeaderOf(Hob)->HobLength;
}

}  // namespace

void *GetHobListHead() {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  void *HobList = nullptr;
  if (PeiServices != nullptr) {
    EFI_STATUS Status = (*PeiServices)->GetHobList(PeiServices, &HobList);
    ASSERT_EFI_ERROR(Status);
  }
  ASSERT(HobList != ((void *) 0));
  return HobList;
}

void *FindNextGuidTypeHob(const void *HobStart) {
  ASSERT(HobStart != ((void *) 0));
  if (HobStart == nullptr) {
    return nullptr;
  }
  for (const EFI_HOB_GENERIC_HEADER *Hob = HeaderOf(HobStart);; Hob = HeaderOf(NextHob(Hob))) {
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return nullptr;
    }
    // A damaged length would stop the walk from advancing, here or in the caller's next step.
    if (Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      ASSERT(Hob->HobLength >= sizeof (EFI_HOB_GENERIC_HEADER));
      return nullptr;
    }
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION) {
      return const_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
    }
  }
}

void *FindFirstGuidHob(const EFI_GUID *Guid) {
  const void *Start = GetHobListHead();
  for (;;) {
    void *Hob = FindNextGuidTypeHob(Start);
    if (Hob == nullptr) {
      return nullptr;
    }
    if (IsSameGuid(Guid, &static_cast<EFI_HOB_GUID_TYPE *>(Hob)->Name)) {
      return Hob;
    }
    Start = NextHob(Hob);
  }
}

void *CreatePeiHob(UINT16 Type, UINT16 Length) {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  void *Hob = nullptr;
  if (PeiServices != nullptr) {
    EFI_STATUS Status = (*PeiServices)->CreateHob(PeiServices, Type, Length, &Hob);
    if (EFI_ERROR(Status)) {
      Hob = nullptr;
    }
  }
  ASSERT(Hob != ((void *) 0));
  return Hob;
}

void *BuildGuidDataHob(const EFI_GUID *Guid, UINTN DataLength) {
  UINTN HobLength = sizeof(EFI_HOB_GUID_TYPE) + DataLength;
  ASSERT(DataLength <= (0xFFFF - sizeof (EFI_HOB_GUID_TYPE)));
  if (DataLength > 0xFFFF - sizeof(EFI_HOB_GUID_TYPE)) {
    return nullptr;
  }
  EFI_HOB_GUID_TYPE *Hob = static_cast<EFI_HOB_GUID_TYPE *>(
      CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(HobLength)));
  if (Hob == nullptr) {
    return nullptr;
  }
  CopyGuidValue(&Hob->Name, Guid);
  return Hob + 1;
}
