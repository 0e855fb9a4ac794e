/*
 * Does single-byte port I/O; the volatile assembly keeps reads whose value goes unused.
 */
#include <PlatformOperations.h>

UINT8 PlatformIoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

void PlatformIoWrite8(UINT8 Value, UINT16 Port) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}
