// The constructor list, fixed when the module is built. The null entry only closes the list.
#include "Corvale.h"

#include <Library/SysHostPointerLib.h>

const MODULE_CONSTRUCTOR mModuleConstructors[] = {SysHostPointerLibConstructor, nullptr};
const UINTN mModuleConstructorCount = sizeof(mModuleConstructors) / sizeof(mModuleConstructors[0]) - 1;
