// The few processor instructions the harness itself needs, as inline functions.
#pragma once

#include <Base.h>

namespace HarnessCpu {

inline UINT8 In8(UINT16 Port) {
  UINT8 Value;
  asm volatile("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

inline void Out8(UINT16 Port, UINT8 Value) { asm volatile("outb %0, %1" : : "a"(Value), "Nd"(Port)); }

inline void Out16(UINT16 Port, UINT16 Value) { asm volatile("outw %0, %1" : : "a"(Value), "Nd"(Port)); }

inline UINT32 Read32(UINT32 Address) { return *reinterpret_cast<volatile UINT32 *>(Address); }

inline void Write32(UINT32 Address, UINT32 Value) { *reinterpret_cast<volatile UINT32 *>(Address) = Value; }

inline UINT64 ReadMsr(UINT32 Index) {
  UINT32 Low;
  UINT32 High;
  asm volatile("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return (static_cast<UINT64>(High) << 32) | Low;
}

inline UINT32 InitialApicId() {
  UINT32 Eax = 1;
  UINT32 Ebx;
  UINT32 Ecx = 0;
  UINT32 Edx;
  asm volatile("cpuid" : "+a"(Eax), "=b"(Ebx), "+c"(Ecx), "=d"(Edx));
  return Ebx >> 24;
}

inline void Pause() { asm volatile("pause" ::: "memory"); }

[[noreturn]] inline void HaltForever() {
  for (;;) {
    asm volatile("cli; hlt");
  }
}

inline UINT32 StackPointer() {
  UINT32 Esp;
  asm volatile("movl %%esp, %0" : "=r"(Esp));
  return Esp;
}

// Lets the x87/MMX unit run without traps: CR0.EM and CR0.TS clear, MP and NE set, caches on; then
// FNINIT, which leaves every x87 register tagged empty.
inline void EnableFloatingPointUnit() {
  UINT32 Cr0;
  asm volatile("movl %%cr0, %0" : "=r"(Cr0));
  Cr0 &= ~((1u << 2) | (1u << 3) | (1u << 29) | (1u << 30));  // EM, TS, NW, CD
  Cr0 |= (1u << 1) | (1u << 5);                                // MP, NE
  asm volatile("movl %0, %%cr0; fninit" : : "r"(Cr0) : "memory");
}

// One 64-bit move out of MM7 of the calling processor, then EMMS.
inline UINT64 StoreMm7() {
  UINT64 Value;
  asm volatile("movq %%mm7, %0; emms" : "=m"(Value) : : "memory");
  return Value;
}

// The x87 tag word as FNSTENV stores it (0xFFFF: every register empty, no MMX state in use).
inline UINT16 FpuTagWord() {
  UINT32 Environment[7];
  asm volatile("fnstenv %0" : "=m"(Environment) : : "memory");
  asm volatile("fldenv %0" : : "m"(Environment) : "memory");  // FNSTENV masked all exceptions
  return static_cast<UINT16>(Environment[2]);
}

}  // namespace HarnessCpu
