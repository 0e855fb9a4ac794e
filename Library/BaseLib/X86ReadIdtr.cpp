#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <PlatformOperations.h>

void ReadIdtr(IA32_DESCRIPTOR *Idtr) {
  if (ASSERT_HOLDS(Idtr != ((void *) 0))) {
    PlatformReadIdtr(Idtr);
  }
}
