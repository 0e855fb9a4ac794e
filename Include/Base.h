// Fundamental types shared by every part of the module: those of the shared layouts (BaseTypes.h, valid C
// too) and the module's own, C++ only. The module is IA32 code: native words and pointers are 32 bits wide.
#pragma once

#include <BaseTypes.h>

#include <stdarg.h>

// An error status has bit 31 set; anything else is success or a warning.
constexpr bool RETURN_ERROR(RETURN_STATUS Status) { return static_cast<INTN>(Status) < 0; }
constexpr bool EFI_ERROR(EFI_STATUS Status) { return RETURN_ERROR(Status); }

// The 6-byte image that SIDT stores in 32-bit mode.
struct __attribute__((packed)) IA32_DESCRIPTOR {
  UINT16 Limit;
  UINT32 Base;
};
static_assert(sizeof(IA32_DESCRIPTOR) == 6);
static_assert(offsetof(IA32_DESCRIPTOR, Base) == 2);

// An EFI_TIME record; the format engine reads Year to Minute.
struct EFI_TIME {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);
static_assert(offsetof(EFI_TIME, Month) == 2);
static_assert(offsetof(EFI_TIME, Minute) == 5);
