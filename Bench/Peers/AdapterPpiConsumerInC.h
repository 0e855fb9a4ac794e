// A module written in C that uses what this module shares: it locates the adapter PPI through the PEI
// services, writes its request into the parameter block and calls the services through the PPI's slots,
// and finds the static pointer table through MM7. It knows the module only through the headers that the
// module installs for integrators (and the PEI services table). Valid C and C++.
#ifndef BENCH_ADAPTER_PPI_CONSUMER_IN_C_H
#define BENCH_ADAPTER_PPI_CONSUMER_IN_C_H

#include <Guid/StaticPointerTable.h>
#include <Pi/PiPeiCis.h>
#include <Ppi/AdapterPpi.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct C_ADAPTER_PPI_CONSUMER {
  PEI_SERVICES_POINTER PeiServices;
  ADAPTER_PPI *Ppi;                    // null until located
  EFI_PEI_PPI_DESCRIPTOR *Descriptor;  // the descriptor found with it
} C_ADAPTER_PPI_CONSUMER;

// Looks the PPI up (instance 0).
EFI_STATUS CConsumerLocate(C_ADAPTER_PPI_CONSUMER *Consumer);
void CConsumerWriteRequest(C_ADAPTER_PPI_CONSUMER *Consumer, const UINT8 *Request);  // PARAMETER_BLOCK_SIZE bytes
EFI_STATUS CConsumerClearFieldsUnsupported(C_ADAPTER_PPI_CONSUMER *Consumer, ADAPTER_PPI *Target);
EFI_STATUS CConsumerProgramPrmrr(C_ADAPTER_PPI_CONSUMER *Consumer);
EFI_STATUS CConsumerServiceUnsupported(C_ADAPTER_PPI_CONSUMER *Consumer);

// The table whose address MM7 of this processor holds, when that address lies in a GUID HOB of the
// table's name and length (the high half of MM7 zero); null otherwise.
STATIC_POINTER_TABLE *CConsumerFindTable(void);

// What MM7 of this processor holds: a MOVQ and EMMS on the platform, the bench's simulated processor here.
UINT64 CConsumerReadMm7(void);

#ifdef __cplusplus
}
#endif

#endif
