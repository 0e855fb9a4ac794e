// The constructor list, fixed when the module is built. The null entry closes the list.
#include "Corvale.h"

#include <Library/SysHostPointerLib.h>

const MODULE_CONSTRUCTOR mModuleConstructors[] = {SysHostPointerLibConstructor, nullptr};
