// A module that uses the adapter PPI: it locates the PPI by its GUID through the services table,
// writes its request into the parameter block and calls the services through the PPI's slots. Two of
// them, with one interface for the tests: one written in C++, one in C (AdapterPpiConsumerInC.h).
#pragma once

#include "AdapterPpiConsumerInC.h"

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

// The consumer written in C, behind the C++ consumer's interface.
class AdapterPpiConsumerInC {
 public:
  explicit AdapterPpiConsumerInC(PEI_SERVICES_POINTER PeiServices) : Consumer{PeiServices, nullptr, nullptr} {}

  EFI_STATUS Locate() { return CConsumerLocate(&Consumer); }
  ADAPTER_PPI *Ppi() const { return Consumer.Ppi; }
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor() const { return Consumer.Descriptor; }

  void WriteRequest(const std::array<UINT8, PARAMETER_BLOCK_SIZE> &Request) {
    CConsumerWriteRequest(&Consumer, Request.data());
  }
  EFI_STATUS ClearFieldsUnsupported(ADAPTER_PPI *Target) { return CConsumerClearFieldsUnsupported(&Consumer, Target); }
  EFI_STATUS ProgramPrmrr() { return CConsumerProgramPrmrr(&Consumer); }
  EFI_STATUS ServiceUnsupported() { return CConsumerServiceUnsupported(&Consumer); }

  static std::array<UINT8, PARAMETER_BLOCK_SIZE> Request(UINT8 Seed) { return AdapterPpiConsumer::Request(Seed); }

 private:
  C_ADAPTER_PPI_CONSUMER Consumer;
};

}  // namespace Bench
