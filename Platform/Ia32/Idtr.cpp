/*
 * Stores the processor's IDT limit and base with SIDT.
 */
#include <PlatformOperations.h>

void PlatformReadIdtr(IA32_DESCRIPTOR *Idtr) {
  __asm__ __volatile__("sidt %0" : "=m"(*Idtr) : : "memory");
}
