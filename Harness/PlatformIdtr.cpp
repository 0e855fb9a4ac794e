// The one platform operation that the shared PEI Foundation uses: its RegisterForShadow, which PI gives
// no services pointer, reads IDTR to find the pointer below the IDT.
#include <PlatformOperations.h>

void PlatformReadIdtr(IA32_DESCRIPTOR *Idtr) { asm volatile("sidt %0" : "=m"(*Idtr)); }
