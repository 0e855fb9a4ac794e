/*
 * Stores the IDT register into the caller's descriptor, unless null.
 */
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <PlatformOperations.h>

void ReadIdtr(IA32_DESCRIPTOR *Idtr) {
  ASSERT(Idtr != ((void *) 0));
  if (Idtr != nullptr) {
    PlatformReadIdtr(Idtr);
  }
}
