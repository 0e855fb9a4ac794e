/*
 * Plays the provider of the reserved-memory PPI, filling its instance with known bytes and logging
 * each call of Program together with the block's contents at that moment.
 */
#include "ReservedMemoryProvider.h"

#include <cstddef>
#include <cstring>

namespace Bench {

namespace {
const EFI_GUID ReservedMemoryPpiGuid = RESERVED_MEMORY_PPI_GUID;
}

ReservedMemoryProvider::ReservedMemoryProvider() {
  Instance.Ppi.Head[0] = 0x52534D50;  // the provider's own head, which the adapter must not touch
  Instance.Ppi.Head[1] = 0x00000002;
  // This fill and the one of Private are fixed patterns, so a byte that someone else changes
  // stands out.
  std::memset(Instance.Ppi.ParameterBlock, 0xEE, sizeof(Instance.Ppi.ParameterBlock));
  Instance.Ppi.Program = &ReservedMemoryProvider::Program;
  Instance.Private.fill(0x77);
  Instance.Owner = this;
  PpiDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &ReservedMemoryPpiGuid,
                   &Instance.Ppi};
}

EFI_STATUS ReservedMemoryProvider::Install(PEI_SERVICES_POINTER PeiServices) const {
  return (*PeiServices)->InstallPpi(PeiServices, &PpiDescriptor);
}

EFI_STATUS ReservedMemoryProvider::Program(RESERVED_MEMORY_PPI *This) {
  // Steps back from the PPI to the instance around it, which holds the owner.
  auto *Whole = reinterpret_cast<PROVIDER_INSTANCE *>(reinterpret_cast<UINT8 *>(This) - offsetof(PROVIDER_INSTANCE, Ppi));
  ProgramCall Call{This, {}};
  // A copy, so later writes to the block do not alter the record.
  std::memcpy(Call.ParameterBlock.data(), This->ParameterBlock, PARAMETER_BLOCK_SIZE);
  Whole->Owner->Calls.push_back(Call);
  return Whole->Owner->ProgramStatus;
}

}  // namespace Bench
