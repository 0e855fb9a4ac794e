#include "ReservedMemoryProvider.h"

#include <ByteAccess.h>

namespace {

constexpr EFI_GUID ReservedMemoryPpiGuid = RESERVED_MEMORY_PPI_GUID;

EFI_STATUS Program(RESERVED_MEMORY_PPI *This);

RESERVED_MEMORY_PROVIDER mProvider = {
    {{RESERVED_MEMORY_PROVIDER_HEAD_LOW, RESERVED_MEMORY_PROVIDER_HEAD_HIGH}, {}, Program}, 0, nullptr, {}};

const EFI_PEI_PPI_DESCRIPTOR mProviderPpiList = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                 &ReservedMemoryPpiGuid, &mProvider.Ppi};

EFI_STATUS Program(RESERVED_MEMORY_PPI *This) {
  // Only the first call's block is kept, so later changes to the parameter block don't disturb the
  // copy. The test must precede the increment.
  if (mProvider.ProgramCalls == 0) {
    ByteAccess::Copy(mProvider.BlockAtFirstCall, This->ParameterBlock, PARAMETER_BLOCK_SIZE);
  }
  mProvider.ProgramCalls++;
  mProvider.LastThis = This;
  return EFI_SUCCESS;
}

}  // namespace

RESERVED_MEMORY_PROVIDER *ReservedMemoryProvider() { return &mProvider; }

EFI_STATUS InstallReservedMemoryProvider(PEI_SERVICES_POINTER PeiServices) {
  return (*PeiServices)->InstallPpi(PeiServices, &mProviderPpiList);
}
