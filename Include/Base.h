// Fundamental types, status values and GUIDs shared by every part of the module.
// The module is IA32 code: native words and pointers are 32 bits wide.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uint32_t UINTN;
typedef int32_t INTN;
typedef uint8_t BOOLEAN;
typedef char CHAR8;
typedef uint16_t CHAR16;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

static_assert(sizeof(void *) == 4, "the module is built for IA32 only");

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

typedef UINTN RETURN_STATUS;
typedef RETURN_STATUS EFI_STATUS;

inline constexpr EFI_STATUS EFI_SUCCESS = 0;
inline constexpr EFI_STATUS EFI_WARN_STALE_DATA = 5;
inline constexpr EFI_STATUS EFI_LOAD_ERROR = 0x80000001;
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
inline constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
inline constexpr EFI_STATUS EFI_WRITE_PROTECTED = 0x80000008;
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
inline constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000E;
inline constexpr EFI_STATUS EFI_NOT_STARTED = 0x80000013;
inline constexpr EFI_STATUS EFI_ALREADY_STARTED = 0x80000014;

// An error status has bit 31 set; anything else is success or a warning.
constexpr bool RETURN_ERROR(RETURN_STATUS Status) { return static_cast<INTN>(Status) < 0; }
constexpr bool EFI_ERROR(EFI_STATUS Status) { return RETURN_ERROR(Status); }

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);
static_assert(offsetof(EFI_GUID, Data2) == 4);
static_assert(offsetof(EFI_GUID, Data3) == 6);
static_assert(offsetof(EFI_GUID, Data4) == 8);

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
