// The adapter PPI: the entry body that installs it, and its three services. _ProgramPrmrr hands the
// caller's parameter block on to the reserved-memory PPI, on the first call whose lookup succeeds.
#include "Corvale.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PeiServicesTablePointerLib.h>

ADAPTER_PPI mAdapterPpi = {{1, 0}, {}, ClearFieldsUnsupported, _ProgramPrmrr, ServiceUnsupported};

const EFI_PEI_PPI_DESCRIPTOR mAdapterPpiList = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gAdapterPpiGuid, &mAdapterPpi};

PEI_SERVICES_POINTER mPeiServices = nullptr;
RESERVED_MEMORY_PPI *mReservedMemoryPpi = nullptr;

EFI_STATUS CorvaleEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, PEI_SERVICES_POINTER PeiServices) {
  // One word stored and read back, before any other store into the image (the message writes only to the
  // stack), tells whether the image keeps what it writes: run in place from flash it keeps none, and the
  // PPI's parameter block and the located provider would be lost.
  mPeiServices = PeiServices;
  DebugPrint(DEBUG_INFO, "[CORVALE] %a ENTRY\n", "CorvaleEntryPoint");
  if (*static_cast<volatile PEI_SERVICES_POINTER *>(&mPeiServices) != PeiServices) {
    // The PEI Foundation loads the image again into permanent memory and enters it there, where it is
    // writable and installs the PPI. Without that, nothing that needs the lost writes is published.
    const EFI_PEI_SERVICES *Services = *PeiServices;
    if (Services->Hdr.Revision >= PEI_SERVICES_REVISION_PI_1_0) {
      EFI_STATUS Status = Services->RegisterForShadow(FileHandle);
      if (!EFI_ERROR(Status)) {
        return Status;
      }
    }
    DebugPrint(DEBUG_ERROR, "[CORVALE] %a: image not writable, adapter PPI not installed\n", "CorvaleEntryPoint");
    return EFI_WRITE_PROTECTED;
  }
  ZeroMemStores(mAdapterPpi.ParameterBlock, PARAMETER_BLOCK_SIZE);  // ZeroMem: the image's own block
  return (*PeiServices)->InstallPpi(PeiServices, &mAdapterPpiList);
}

EFI_STATUS ClearFieldsUnsupported(ADAPTER_PPI *This) {
  __builtin_memset(&This->ParameterBlock[PARAMETER_BLOCK_CLEARED_FIELD_1], 0, sizeof(UINT64));
  __builtin_memset(&This->ParameterBlock[PARAMETER_BLOCK_CLEARED_FIELD_2], 0, sizeof(UINT64));
  return EFI_UNSUPPORTED;
}

EFI_STATUS _ProgramPrmrr(ADAPTER_PPI *This) {
  EFI_STATUS Status = EFI_UNSUPPORTED;
  DebugPrint(DEBUG_ERROR, "[CORVALE] %a BEGIN\n", "_ProgramPrmrr");
  // Once located, the reserved-memory PPI is never asked again: later calls only report. The services
  // table is the one of now: the PEI Foundation may have moved it since the entry.
  if (mReservedMemoryPpi == nullptr) {
    // Without a services pointer below the IDT (its check has reported that) nothing can be looked up.
    PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
    if (PeiServices == nullptr) {
      Status = EFI_NOT_FOUND;
    } else {
      Status = (*PeiServices)->LocatePpi(PeiServices, &gReservedMemoryPpiGuid, 0, nullptr,
                                         reinterpret_cast<void **>(&mReservedMemoryPpi));
    }
    if (!EFI_ERROR(Status)) {
      RESERVED_MEMORY_PPI *ReservedMemoryPpi = mReservedMemoryPpi;
      CopyMem(ReservedMemoryPpi->ParameterBlock, This->ParameterBlock, PARAMETER_BLOCK_SIZE);
      Status = ReservedMemoryPpi->Program(ReservedMemoryPpi);
    }
  }
  DebugPrint(DEBUG_ERROR, "[CORVALE] %a END Status: %r\n", "_ProgramPrmrr", Status);
  return Status;
}

EFI_STATUS ServiceUnsupported() { return EFI_UNSUPPORTED; }
