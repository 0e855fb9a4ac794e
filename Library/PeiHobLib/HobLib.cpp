// The HOB list through the PEI services. Nothing is remembered between calls: the list moves when
// permanent memory is installed.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include "../HobFields.h"
#include <Library/HobLib.h>
#include <Library/PeiServicesTablePointerLib.h>

namespace {

UINT8 *BytesOf(const void *Hob) { return const_cast<UINT8 *>(static_cast<const UINT8 *>(Hob)); }

}  // namespace

void *GetHobListHead() {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  void *HobList = nullptr;
  if (PeiServices != nullptr) {
    EFI_STATUS Status = (*PeiServices)->GetHobList(PeiServices, &HobList);
    ASSERT_EFI_ERROR(Status);
  }
  if (!ASSERT_HOLDS(HobList != ((void *) 0))) {
    return nullptr;
  }
  return HobList;
}

void *FindNextGuidTypeHob(const void *HobStart) {
  if (!ASSERT_HOLDS(HobStart != ((void *) 0))) {
    return nullptr;
  }
  for (UINT8 *Hob = BytesOf(HobStart);; Hob += HobLengthOf(Hob)) {
    UINT16 Type = HobTypeOf(Hob);
    UINT16 Length = HobLengthOf(Hob);
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return nullptr;
    }
    // A damaged length would stop the walk from advancing, here or in the caller's next step.
    if (!DEBUG_CHECK_HOLDS(Length >= sizeof(EFI_HOB_GENERIC_HEADER), "Hob->HobLength >= sizeof (EFI_HOB_GENERIC_HEADER)")) {
      return nullptr;
    }
    if (Type == EFI_HOB_TYPE_GUID_EXTENSION) {
      // A GUID HOB too short to hold its name is damaged in the same way: its name is never compared.
      if (!DEBUG_CHECK_HOLDS(Length >= sizeof(EFI_HOB_GUID_TYPE), "Hob->HobLength >= sizeof (EFI_HOB_GUID_TYPE)")) {
        return nullptr;
      }
      return Hob;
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
    if (IsSameGuid(Guid, NameOf(Hob))) {
      return Hob;
    }
    Start = BytesOf(Hob) + HobLengthOf(Hob);
  }
}

[[gnu::always_inline]] void *CreatePeiHob(UINT16 Type, UINT16 Length) {
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  void *Hob = nullptr;
  if (PeiServices != nullptr) {
    // The service fills its own variable, so that the result needs no reading back after the report.
    void *Created = nullptr;
    EFI_STATUS Status = (*PeiServices)->CreateHob(PeiServices, Type, Length, &Created);
    if (!EFI_ERROR(Status)) {
      Hob = Created;
    }
  }
  ASSERT(Hob != ((void *) 0));
  return Hob;
}

void *BuildGuidDataHob(const EFI_GUID *Guid, UINTN DataLength) {
  UINTN HobLength = sizeof(EFI_HOB_GUID_TYPE) + DataLength;
  if (!ASSERT_HOLDS(DataLength <= (0xFFFF - sizeof (EFI_HOB_GUID_TYPE)))) {
    return nullptr;
  }
  void *Hob = CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(HobLength));
  if (Hob == nullptr) {
    return nullptr;
  }
  CopyGuidValue(const_cast<EFI_GUID *>(NameOf(Hob)), Guid);
  return BytesOf(Hob) + sizeof(EFI_HOB_GUID_TYPE);
}
