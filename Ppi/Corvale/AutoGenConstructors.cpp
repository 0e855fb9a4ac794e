// The constructor list, fixed when the module is built. The null entry only closes the list.
#include "Corvale.h"

const MODULE_CONSTRUCTOR mModuleConstructors[] = {nullptr};
const UINTN mModuleConstructorCount = sizeof(mModuleConstructors) / sizeof(mModuleConstructors[0]) - 1;
