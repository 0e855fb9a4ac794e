/*
 * Finds the adapter PPI through the services table and keeps the pointer that the later calls go
 * through, so Locate must have succeeded before WriteRequest or a service is used.
 */
#include "AdapterPpiConsumer.h"

#include <cstring>

namespace Bench {

namespace {
const EFI_GUID AdapterPpiGuid = ADAPTER_PPI_GUID;
}

EFI_STATUS AdapterPpiConsumer::Locate() {
  void *Ppi = nullptr;
  EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, &AdapterPpiGuid, 0, &FoundDescriptor, &Ppi);
  Found = static_cast<ADAPTER_PPI *>(Ppi);
  return Status;
}

void AdapterPpiConsumer::WriteRequest(const std::array<UINT8, PARAMETER_BLOCK_SIZE> &Request) {
  std::memcpy(Found->ParameterBlock, Request.data(), Request.size());
}

std::array<UINT8, PARAMETER_BLOCK_SIZE> AdapterPpiConsumer::Request(UINT8 Seed) {
  std::array<UINT8, PARAMETER_BLOCK_SIZE> Bytes{};
  for (size_t Index = 0; Index < Bytes.size(); ++Index) {
    // The sum wraps at 256: 0xFF + 1 is stored as 0x00.
    Bytes[Index] = static_cast<UINT8>(Seed + Index);
  }
  return Bytes;
}

}  // namespace Bench
