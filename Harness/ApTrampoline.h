// The application processors' start page (see ApTrampoline.cpp) and the data block it reads.
#pragma once

#include "HarnessLayout.h"

inline constexpr UINT32 ApTrampolineCodeOffset32 = 0x100;
inline constexpr UINT32 ApTrampolineDataOffset = 0x200;

struct __attribute__((packed)) AP_TRAMPOLINE_DATA {
  IA32_DESCRIPTOR Gdt;
  UINT16 Padding;
  UINT32 StackBase;
  UINT32 StackSize;
  UINT32 Entry;          // void (*)(UINT32 ApplicationProcessor), cdecl
  UINT32 NextProcessor;  // taken with LOCK XADD by each arriving processor
  UINT32 MaxProcessors;  // a processor numbered at or past this halts
};
static_assert(offsetof(AP_TRAMPOLINE_DATA, StackBase) == 0x08);
static_assert(offsetof(AP_TRAMPOLINE_DATA, StackSize) == 0x0C);
static_assert(offsetof(AP_TRAMPOLINE_DATA, Entry) == 0x10);
static_assert(offsetof(AP_TRAMPOLINE_DATA, NextProcessor) == 0x14);
static_assert(offsetof(AP_TRAMPOLINE_DATA, MaxProcessors) == 0x18);

extern "C" const UINT8 HarnessApTrampolineStart[];
extern "C" const UINT8 HarnessApTrampolineEnd[];
