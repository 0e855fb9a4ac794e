#include "PoolPeer.h"

#include "HarnessReport.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::Print;

namespace {

constexpr EFI_GUID mPoolPpiGuid = {0x5D0C4E3A, 0x91B2, 0x4C7F, {0xA1, 0x3E, 0x6B, 0x20, 0xD4, 0x8F, 0x17, 0xC5}};
constexpr EFI_GUID mPoolEventGuid = {0x2E8B7A61, 0x0D4C, 0x4F95, {0x8C, 0x72, 0x3A, 0xF1, 0x5E, 0x09, 0xB6, 0xD4}};
constexpr EFI_GUID mPoolHobGuid = {0xC41F3D28, 0x6A95, 0x4B0E, {0x9D, 0x57, 0xE2, 0x08, 0x7C, 0x3B, 0xA6, 0x91}};

// What the pool HOB holds after its GUID header.
struct POOL {
  EFI_PEI_PPI_DESCRIPTOR Ppi;
  EFI_PEI_NOTIFY_DESCRIPTOR Notify;
};

const UINT32 mPoolPpi = 0x504F4F4C;  // "POOL": the PPI itself lies in the harness's image
const EFI_PEI_PPI_DESCRIPTOR mEventPpiList = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                              &mPoolEventGuid, nullptr};

UINT32 mPoolOffset;  // of the pool in the HOB list
UINT32 mCalls;
UINT32 mCalledWith;  // the notify descriptor the last call received

EFI_STATUS PoolEventCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, void *) {
  mCalls++;
  mCalledWith = reinterpret_cast<UINT32>(Descriptor);
  return EFI_SUCCESS;
}

UINT32 HobListOf(PEI_SERVICES_POINTER PeiServices) {
  void *HobList = nullptr;
  (*PeiServices)->GetHobList(PeiServices, &HobList);
  return reinterpret_cast<UINT32>(HobList);
}

}  // namespace

namespace PoolPeer {

void InstallBeforeMemory(PEI_SERVICES_POINTER PeiServices) {
  Print("\n== A module with its descriptors in pool memory ==\n");
  void *Hob = nullptr;
  EFI_STATUS Status = (*PeiServices)->CreateHob(PeiServices, EFI_HOB_TYPE_GUID_EXTENSION,
                                                sizeof(EFI_HOB_GUID_TYPE) + sizeof(POOL), &Hob);
  if (!Check(Status == EFI_SUCCESS, "CreateHob for its pool = %r, at 0x%08X", Status, reinterpret_cast<UINT32>(Hob))) {
    return;
  }
  EFI_HOB_GUID_TYPE *GuidHob = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  GuidHob->Name = mPoolHobGuid;
  POOL *Pool = reinterpret_cast<POOL *>(GuidHob + 1);
  Pool->Ppi = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &mPoolPpiGuid,
               const_cast<UINT32 *>(&mPoolPpi)};
  Pool->Notify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &mPoolEventGuid,
                  PoolEventCallback};
  mPoolOffset = reinterpret_cast<UINT32>(Pool) - HobListOf(PeiServices);
  Status = (*PeiServices)->InstallPpi(PeiServices, &Pool->Ppi);
  Check(Status == EFI_SUCCESS, "it installs a PPI whose descriptor lies there (0x%08X) = %r",
        reinterpret_cast<UINT32>(&Pool->Ppi), Status);
  Status = (*PeiServices)->NotifyPpi(PeiServices, &Pool->Notify);
  Check(Status == EFI_SUCCESS, "and registers a notification whose descriptor lies there (0x%08X) = %r",
        reinterpret_cast<UINT32>(&Pool->Notify), Status);
}

void CheckAfterMemory(PEI_SERVICES_POINTER PeiServices) {
  Print("\n== The pool module's descriptors, after permanent memory ==\n");
  const UINT32 Pool = HobListOf(PeiServices) + mPoolOffset;
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  void *Ppi = nullptr;
  EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, &mPoolPpiGuid, 0, &Descriptor, &Ppi);
  Check(Status == EFI_SUCCESS && reinterpret_cast<UINT32>(Descriptor) == Pool + offsetof(POOL, Ppi) &&
            Ppi == &mPoolPpi,
        "LocatePpi finds its PPI through the descriptor's copy in the moved list (0x%08X) = %r",
        reinterpret_cast<UINT32>(Descriptor), Status);
  Detail("expected %r with the descriptor at 0x%08X and the PPI at 0x%08X, seen the PPI at 0x%08X", EFI_SUCCESS,
         Pool + offsetof(POOL, Ppi), reinterpret_cast<UINT32>(&mPoolPpi), reinterpret_cast<UINT32>(Ppi));
  Status = (*PeiServices)->InstallPpi(PeiServices, &mEventPpiList);
  Check(Status == EFI_SUCCESS && mCalls == 1 && mCalledWith == Pool + offsetof(POOL, Notify),
        "the PPI it waits for, installed now (%r), calls it once through its notify descriptor's copy (0x%08X)",
        Status, mCalledWith);
  Detail("expected %r and 1 call with 0x%08X, seen %u calls", EFI_SUCCESS, Pool + offsetof(POOL, Notify), mCalls);
}

}  // namespace PoolPeer
