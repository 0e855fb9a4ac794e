#include <Library/BaseLib.h>
#include <PlatformOperations.h>

void CpuDeadLoop() {
  // Nothing in the module changes the counter; a debugger that does releases the loop. The counter is read
  // from memory on every pass through a volatile view of it; its first store needs no such view.
  UINT32 Index = 0;
  volatile UINT32 *Counter = &Index;
  while (*Counter == 0) {
    PlatformPause(Counter);
  }
}
