// The operations that are single instructions, defined inline for the image: each use is the instruction
// itself, with no call, no argument pushes and no frame.
#pragma once

#include <Base.h>

inline UINT8 PlatformIoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

inline void PlatformIoWrite8(UINT8 Value, UINT16 Port) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

inline UINT32 PlatformPhysicalRead32(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT32 *>(static_cast<UINTN>(Address));
}

inline UINT8 PlatformPhysicalRead8(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT8 *>(static_cast<UINTN>(Address));
}

inline UINT16 PlatformPhysicalRead16(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT16 *>(static_cast<UINTN>(Address));
}

inline void PlatformReadIdtr(IA32_DESCRIPTOR *Idtr) {
  __asm__ __volatile__("sidt %0" : "=m"(*Idtr) : : "memory");
}

inline void PlatformPause(volatile UINT32 *) {
  __asm__ __volatile__("pause" : : : "memory");
}
