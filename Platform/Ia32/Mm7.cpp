/*
 * Moves 64 bits between memory and MM7; EMMS only empties the x87 tags, so MM7 keeps its value.
 */
#include <PlatformOperations.h>

void PlatformLoadMm7(const MM7_VALUE *Value) {
  __asm__ __volatile__("movq %0, %%mm7\n\temms" : : "m"(*Value) : "memory");
}

void PlatformStoreMm7(MM7_VALUE *Value) {
  __asm__ __volatile__("movq %%mm7, %0\n\temms" : "=m"(*Value) : : "memory");
}
