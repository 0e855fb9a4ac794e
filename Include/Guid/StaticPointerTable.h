// The static pointer table: 16 pointer slots and their migration records, kept in a GUID HOB whose address
// MM7 of every processor holds. Valid C and C++: other modules keep records in the table.
#ifndef CORVALE_STATIC_POINTER_TABLE_H
#define CORVALE_STATIC_POINTER_TABLE_H

#include <Pi/PiHob.h>

#define STATIC_POINTER_SLOT_COUNT 16u

typedef struct STATIC_POINTER_MIGRATION {
  UINT32 Opaque[2];  // owned by the modules that fill the table
  UINT32 NewPointer;
} STATIC_POINTER_MIGRATION;
LAYOUT_CHECK(sizeof(STATIC_POINTER_MIGRATION) == 12);
LAYOUT_CHECK(offsetof(STATIC_POINTER_MIGRATION, NewPointer) == 8);

typedef struct STATIC_POINTER_TABLE {
  UINT64 Pointers[STATIC_POINTER_SLOT_COUNT];
  STATIC_POINTER_MIGRATION Migration[STATIC_POINTER_SLOT_COUNT];
} STATIC_POINTER_TABLE;
LAYOUT_CHECK(offsetof(STATIC_POINTER_TABLE, Migration) == 128);
LAYOUT_CHECK(sizeof(STATIC_POINTER_TABLE) == 320);

#define STATIC_POINTER_TABLE_HOB_LENGTH ((UINT16)(sizeof(EFI_HOB_GUID_TYPE) + sizeof(STATIC_POINTER_TABLE)))
LAYOUT_CHECK(STATIC_POINTER_TABLE_HOB_LENGTH == 344);

// A6A8D25B-FAB2-411A-9877-FE9FE407C7BA, an initializer of an EFI_GUID
#define STATIC_POINTER_TABLE_HOB_GUID {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}}

#endif
