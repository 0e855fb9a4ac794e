// The module that provides the reserved-memory PPI, as the adapter meets it: an instance with a head,
// a parameter block and a Program service, installed under its GUID when the test says so. Program
// records what it was given and answers the status the test chose.
#pragma once

#include <Pi/PiPeiCis.h>
#include <Ppi/AdapterPpi.h>

#include <array>
#include <vector>

namespace Bench {

class ReservedMemoryProvider {
 public:
  struct ProgramCall {
    RESERVED_MEMORY_PPI *This;
    std::array<UINT8, PARAMETER_BLOCK_SIZE> ParameterBlock;  // as Program found it
  };

  ReservedMemoryProvider();
  ReservedMemoryProvider(const ReservedMemoryProvider &) = delete;
  ReservedMemoryProvider &operator=(const ReservedMemoryProvider &) = delete;

  RESERVED_MEMORY_PPI *Ppi() { return &Instance.Ppi; }
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor() const { return &PpiDescriptor; }
  // Installs the PPI through the services table, as the provider module would.
  EFI_STATUS Install(PEI_SERVICES_POINTER PeiServices) const;

  void SetProgramStatus(EFI_STATUS Status) { ProgramStatus = Status; }
  const std::vector<ProgramCall> &ProgramCalls() const { return Calls; }
  // The provider's own bytes after the fixed part; the adapter must leave them alone.
  const std::array<UINT8, 16> &PrivateBytes() const { return Instance.Private; }

 private:
  static EFI_STATUS Program(RESERVED_MEMORY_PPI *This);

  struct PROVIDER_INSTANCE {
    RESERVED_MEMORY_PPI Ppi;
    std::array<UINT8, 16> Private;
    ReservedMemoryProvider *Owner;
  };

  PROVIDER_INSTANCE Instance;
  EFI_PEI_PPI_DESCRIPTOR PpiDescriptor;
  EFI_STATUS ProgramStatus = EFI_SUCCESS;
  std::vector<ProgramCall> Calls;
};

}  // namespace Bench
