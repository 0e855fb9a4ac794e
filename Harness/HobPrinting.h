// Finding the static pointer table's HOB the way any module would, and printing the table and the
// reserved-memory provider's parameter block in the report.
#pragma once

#include <Guid/StaticPointerTable.h>
#include <PeiFoundation.h>

// The first GUID HOB named with the table's GUID in the foundation's current list, or null.
EFI_HOB_GUID_TYPE *FindTableHob(PEI_FOUNDATION *Foundation);

// How many such HOBs the current list holds.
UINT32 CountTableHobs(PEI_FOUNDATION *Foundation);

// The table that follows a table HOB's header.
STATIC_POINTER_TABLE *TableOf(EFI_HOB_GUID_TYPE *Hob);

// Title, the table's address, then every slot that holds a pointer or whose record holds a NewPointer.
void PrintTable(const char *Title, const STATIC_POINTER_TABLE *Table);

// Title, then the 88 bytes of a parameter block, 22 to a line.
void PrintBlock(const char *Title, const UINT8 *Block);
