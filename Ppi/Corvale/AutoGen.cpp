// The image entry: the library constructors, then the module's entry body.
#include "Corvale.h"

#include <Library/DebugLib.h>

const EFI_GUID gAdapterPpiGuid = ADAPTER_PPI_GUID;
const EFI_GUID gReservedMemoryPpiGuid = RESERVED_MEMORY_PPI_GUID;

extern "C" EFI_STATUS ModuleEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, PEI_SERVICES_POINTER PeiServices) {
  // A failing constructor is reported and start-up goes on; its status is not the module's result.
  for (const MODULE_CONSTRUCTOR *Constructor = mModuleConstructors; *Constructor != nullptr; ++Constructor) {
    EFI_STATUS Status = (*Constructor)();
    ASSERT_RETURN_ERROR(Status);
  }
  return CorvaleEntryPoint(FileHandle, PeiServices);
}
