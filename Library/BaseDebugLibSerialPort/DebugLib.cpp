// Temporary stand-in until the serial sinks land: reports go nowhere.
#include <Library/DebugLib.h>

void DebugPrint(UINTN, const CHAR8 *, ...) {}

void DebugAssert(const CHAR8 *, UINTN, const CHAR8 *) {}
