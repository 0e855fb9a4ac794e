// The module's own names: its entry, the adapter PPI instance and its services, the constructor list.
#pragma once

#include <Pi/PiPeiCis.h>
#include <Ppi/AdapterPpi.h>

// Every name here is defined inside the image and never imported: hidden, so that the code addresses the
// data directly instead of through a pointer (.refptr) kept for a run-time import.
#pragma GCC visibility push(hidden)

extern const EFI_GUID gAdapterPpiGuid;
extern const EFI_GUID gReservedMemoryPpiGuid;

extern ADAPTER_PPI mAdapterPpi;
extern const EFI_PEI_PPI_DESCRIPTOR mAdapterPpiList;
// The services pointer as the entry received it; null until the entry runs.
extern PEI_SERVICES_POINTER mPeiServices;
// The located reserved-memory PPI; written only by LocatePpi, never cleared.
extern RESERVED_MEMORY_PPI *mReservedMemoryPpi;

// The library constructors that the entry runs, in order, before the entry body, up to the null entry that
// closes the list. The list lives alone in one source file, so that a program may bring its own instead.
typedef EFI_STATUS (*MODULE_CONSTRUCTOR)();
extern const MODULE_CONSTRUCTOR mModuleConstructors[];

extern "C" EFI_STATUS ModuleEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, PEI_SERVICES_POINTER PeiServices);
EFI_STATUS CorvaleEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, PEI_SERVICES_POINTER PeiServices);

EFI_STATUS ClearFieldsUnsupported(ADAPTER_PPI *This);
EFI_STATUS _ProgramPrmrr(ADAPTER_PPI *This);
EFI_STATUS ServiceUnsupported();

#pragma GCC visibility pop
