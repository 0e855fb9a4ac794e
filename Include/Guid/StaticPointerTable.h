// The static pointer table: 16 pointer slots and their migration records, kept in a GUID HOB.
#pragma once

#include <Pi/PiHob.h>

inline constexpr UINTN STATIC_POINTER_SLOT_COUNT = 16;

struct STATIC_POINTER_MIGRATION {
  UINT32 Opaque[2];  // owned by the modules that fill the table
  UINT32 NewPointer;
};
static_assert(sizeof(STATIC_POINTER_MIGRATION) == 12);
static_assert(offsetof(STATIC_POINTER_MIGRATION, NewPointer) == 8);

struct STATIC_POINTER_TABLE {
  UINT64 Pointers[STATIC_POINTER_SLOT_COUNT];
  STATIC_POINTER_MIGRATION Migration[STATIC_POINTER_SLOT_COUNT];
};
static_assert(offsetof(STATIC_POINTER_TABLE, Migration) == 128);
static_assert(sizeof(STATIC_POINTER_TABLE) == 320);

inline constexpr UINT16 STATIC_POINTER_TABLE_HOB_LENGTH = sizeof(EFI_HOB_GUID_TYPE) + sizeof(STATIC_POINTER_TABLE);
static_assert(STATIC_POINTER_TABLE_HOB_LENGTH == 344);

// A6A8D25B-FAB2-411A-9877-FE9FE407C7BA
inline constexpr EFI_GUID STATIC_POINTER_TABLE_HOB_GUID = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};
