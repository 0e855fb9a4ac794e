/*
 * Issues one PAUSE; the memory clobber stops the compiler moving memory accesses across it.
 */
#include <PlatformOperations.h>

void PlatformPause(volatile UINT32 *) {
  __asm__ __volatile__("pause" : : : "memory");
}
