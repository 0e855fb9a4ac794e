#include <Library/BaseLib.h>
#include <PlatformOperations.h>

void CpuDeadLoop() {
  // Nothing in the module changes the counter; a debugger that does releases the loop.
  volatile UINT32 Index = 0;
  while (Index == 0) {
    PlatformPause(&Index);
  }
}
