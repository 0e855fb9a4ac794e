// The module that fills the static pointer table: it finds the table's HOB in temporary memory, checks
// that the table is empty and published in MM7, and fills slots 1, 4, 9 (high half only) and 15 (moving to
// 0) with their migration records; after permanent memory it checks what the migration made of them.
#pragma once

#include <Guid/StaticPointerTable.h>
#include <PeiFoundation.h>

// Fills the table and returns it, or null when the HOB list holds no table HOB.
STATIC_POINTER_TABLE *PlayTableFiller(PEI_FOUNDATION *Foundation);

// Checks the table in the moved HOB list; OldHobOffset is where its HOB stood in the old list.
void CheckMigratedTable(PEI_FOUNDATION *Foundation, UINT32 OldHobOffset);

// For a module dispatched first after permanent memory: its table HOB lies in the list there, alone, empty
// and published in MM7.
void CheckTableOfLateModule(PEI_FOUNDATION *Foundation);
