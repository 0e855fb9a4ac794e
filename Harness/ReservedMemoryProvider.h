// A stand-in for the module that provides the reserved-memory PPI: its Program service records what it
// was given and answers EFI_SUCCESS.
#pragma once

#include <Ppi/AdapterPpi.h>
#include <Pi/PiPeiCis.h>

struct RESERVED_MEMORY_PROVIDER {
  RESERVED_MEMORY_PPI Ppi;  // what LocatePpi hands out
  // Provider-private, after the shared part.
  UINT32 ProgramCalls;
  RESERVED_MEMORY_PPI *LastThis;
  UINT8 BlockAtFirstCall[PARAMETER_BLOCK_SIZE];
};
static_assert(offsetof(RESERVED_MEMORY_PROVIDER, Ppi) == 0);

inline constexpr UINT32 RESERVED_MEMORY_PROVIDER_HEAD_LOW = 0x50524D52;  // "RMRP"
inline constexpr UINT32 RESERVED_MEMORY_PROVIDER_HEAD_HIGH = 0x00000002;

RESERVED_MEMORY_PROVIDER *ReservedMemoryProvider();

// Installs the PPI under its GUID; returns the status of InstallPpi.
EFI_STATUS InstallReservedMemoryProvider(PEI_SERVICES_POINTER PeiServices);
