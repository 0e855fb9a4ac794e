// Temporary image entry until the entry glue lands.
#include <Pi/PiPeiCis.h>

extern "C" EFI_STATUS ModuleEntryPoint(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) { return EFI_SUCCESS; }
