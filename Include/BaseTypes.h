// The fundamental types, status values and GUID of the interfaces that the module shares with other
// modules, and the layout check: valid C99, C11 and C++20 alike, so that the shared layouts built on them
// (the adapter and reserved-memory PPIs, the static pointer table, the HOB headers) compile in either
// language. The layouts are those of IA32: native words and pointers are 32 bits wide. The headers that C
// code may include keep include guards, which every compiler reads, where the module's own use #pragma once.
#ifndef CORVALE_BASE_TYPES_H
#define CORVALE_BASE_TYPES_H

#include <stddef.h>
#include <stdint.h>

// LAYOUT_CHECK(Condition): a compile-time check of a layout (a size or an offset) in either language.
// C99 has no static assertion: there a false Condition makes an array type of negative size.
#if defined(__cplusplus)
#define LAYOUT_CHECK(Condition) static_assert(Condition, #Condition)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define LAYOUT_CHECK(Condition) _Static_assert(Condition, #Condition)
#else
#define LAYOUT_CHECK_JOIN(Name, Number) Name##Number
#define LAYOUT_CHECK_NAME(Number) LAYOUT_CHECK_JOIN(LayoutCheck, Number)
#define LAYOUT_CHECK(Condition) typedef char LAYOUT_CHECK_NAME(__COUNTER__)[(Condition) ? 1 : -1]
#endif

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

LAYOUT_CHECK(sizeof(void *) == 4);  // the layouts are IA32's

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

typedef UINTN RETURN_STATUS;
typedef RETURN_STATUS EFI_STATUS;

// An error status has bit 31 set; anything else is success or a warning.
#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_WARN_STALE_DATA ((EFI_STATUS)5)
#define EFI_LOAD_ERROR ((EFI_STATUS)0x80000001)
#define EFI_INVALID_PARAMETER ((EFI_STATUS)0x80000002)
#define EFI_UNSUPPORTED ((EFI_STATUS)0x80000003)
#define EFI_WRITE_PROTECTED ((EFI_STATUS)0x80000008)
#define EFI_OUT_OF_RESOURCES ((EFI_STATUS)0x80000009)
#define EFI_NOT_FOUND ((EFI_STATUS)0x8000000E)
#define EFI_NOT_STARTED ((EFI_STATUS)0x80000013)
#define EFI_ALREADY_STARTED ((EFI_STATUS)0x80000014)

typedef struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;
LAYOUT_CHECK(sizeof(EFI_GUID) == 16);
LAYOUT_CHECK(offsetof(EFI_GUID, Data2) == 4);
LAYOUT_CHECK(offsetof(EFI_GUID, Data3) == 6);
LAYOUT_CHECK(offsetof(EFI_GUID, Data4) == 8);

#endif  // CORVALE_BASE_TYPES_H
