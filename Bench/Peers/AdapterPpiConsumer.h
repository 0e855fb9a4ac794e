// A module that uses the adapter PPI: it locates the PPI by its GUID through the services table,
// writes its request into the parameter block and calls the services through the PPI's slots.
#pragma once

#include <Pi/PiPeiCis.h>
#include <Ppi/AdapterPpi.h>

#include <array>

namespace Bench {

class AdapterPpiConsumer {
 public:
  explicit AdapterPpiConsumer(PEI_SERVICES_POINTER PeiServices) : PeiServices(PeiServices) {}

  // Looks the PPI up (instance 0); the descriptor found is kept too.
  EFI_STATUS Locate();
  ADAPTER_PPI *Ppi() const { return Found; }
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor() const { return FoundDescriptor; }

  void WriteRequest(const std::array<UINT8, PARAMETER_BLOCK_SIZE> &Request);
  EFI_STATUS ClearFieldsUnsupported(ADAPTER_PPI *Target) { return Found->ClearFieldsUnsupported(Target); }
  EFI_STATUS ProgramPrmrr() { return Found->ProgramPrmrr(Found); }
  EFI_STATUS ServiceUnsupported() { return Found->ServiceUnsupported(); }

  // A request whose byte i is Seed + i.
  static std::array<UINT8, PARAMETER_BLOCK_SIZE> Request(UINT8 Seed);

 private:
  PEI_SERVICES_POINTER PeiServices;
  ADAPTER_PPI *Found = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *FoundDescriptor = nullptr;
};

}  // namespace Bench
