#include "TableFiller.h"

#include <ByteAccess.h>

#include "HarnessCpu.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "HobPrinting.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::Print;

namespace {

// What the module that fills the static pointer table puts there: slot, value before the move,
// the record's NewPointer. Slot 9 has only its high half set; slot 15 moves to 0.
struct TABLE_ENTRY {
  UINT32 Slot;
  UINT64 Pointer;
  UINT32 NewPointer;
};
constexpr TABLE_ENTRY mTableEntries[] = {
    {1, HarnessLayout::TemporaryMemory + 0x1000, HarnessLayout::PermanentMemory + 0x1000},
    {4, HarnessLayout::TemporaryMemory + 0x2000, HarnessLayout::PermanentMemory + 0x2000},
    {9, 0x0000000100000000ULL, HarnessLayout::PermanentMemory + 0x9000},
    {15, HarnessLayout::TemporaryMemory + 0x3000, 0},
};
// A slot left empty whose record nonetheless holds a NewPointer: it must stay empty.
constexpr UINT32 mEmptySlot = 2;
// Not zero, so a migration that copied NewPointer without first looking at the slot would show up
// in Pointers[2].
constexpr UINT32 mEmptySlotNewPointer = 0xDEAD0000;
// Gives every half of every record its own value, so that swapped or shifted records are noticed:
// slot 9, half 1 gives 0x4F500000 | 0x90 | 1 = 0x4F500091.
constexpr UINT32 RecordOpaque(UINT32 Slot, UINT32 Half) { return 0x4F500000u | (Slot << 4) | Half; }

// The table HOB when the list holds one (Holds: what the check says), printed with where the table lies.
EFI_HOB_GUID_TYPE *ShowTableHob(PEI_FOUNDATION *Foundation, const char *Holds, const char *Memory) {
  EFI_HOB_GUID_TYPE *Hob = FindTableHob(Foundation);
  if (!Check(Hob != nullptr, "%s", Holds)) {
    return nullptr;
  }
  Print("Table HOB at 0x%08X, table at 0x%08X, in %s memory (HOB list at 0x%08X)\n", reinterpret_cast<UINT32>(Hob),
        reinterpret_cast<UINT32>(TableOf(Hob)), Memory, reinterpret_cast<UINT32>(PeiFoundationHobList(Foundation)));
  return Hob;
}

void CheckOnlyTableHob(PEI_FOUNDATION *Foundation) {
  Check(CountTableHobs(Foundation) == 1, "it is the list's only table HOB");
  Detail("expected 1, seen %u", CountTableHobs(Foundation));
}

// A table HOB as the module creates it: its length, and 320 zero bytes (Zero: what the check says of them).
void CheckEmptyTable(EFI_HOB_GUID_TYPE *Hob, const char *Zero) {
  STATIC_POINTER_TABLE *Table = TableOf(Hob);
  Check(Hob->Header.HobLength == STATIC_POINTER_TABLE_HOB_LENGTH, "its HobLength is %u", Hob->Header.HobLength);
  Check(ByteAccess::All(Table, sizeof(*Table), 0), "%s", Zero);
  HarnessReport::DetailNotAll("table", Table, sizeof(*Table), 0);
}

}  // namespace

STATIC_POINTER_TABLE *PlayTableFiller(PEI_FOUNDATION *Foundation) {
  Print("\n== Static pointer table ==\n");
  UINT64 Mm7 = HarnessCpu::StoreMm7();
  EFI_HOB_GUID_TYPE *Hob = ShowTableHob(Foundation, "the HOB list holds the static pointer table HOB", "temporary");
  if (Hob == nullptr) {
    return nullptr;
  }
  STATIC_POINTER_TABLE *Table = TableOf(Hob);
  CheckEmptyTable(Hob, "its 320 bytes are zero");
  Check(Mm7 == reinterpret_cast<UINT32>(Table), "boot processor MM7 = 0x%016llX, the table's address", Mm7);

  for (const TABLE_ENTRY &Entry : mTableEntries) {
    Table->Pointers[Entry.Slot] = Entry.Pointer;
    Table->Migration[Entry.Slot].NewPointer = Entry.NewPointer;
  }
  Table->Migration[mEmptySlot].NewPointer = mEmptySlotNewPointer;
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    Table->Migration[Slot].Opaque[0] = RecordOpaque(Slot, 0);
    Table->Migration[Slot].Opaque[1] = RecordOpaque(Slot, 1);
  }
  PrintTable("Filled before permanent memory", Table);
  return Table;
}

void CheckMigratedTable(PEI_FOUNDATION *Foundation, UINT32 OldHobOffset) {
  EFI_HOB_GUID_TYPE *Hob = ShowTableHob(Foundation, "the moved HOB list still holds the table HOB", "permanent");
  if (Hob == nullptr) {
    return;
  }
  STATIC_POINTER_TABLE *Table = TableOf(Hob);
  CheckOnlyTableHob(Foundation);
  Check(reinterpret_cast<UINT32>(Hob) - HarnessLayout::PermanentMemory == OldHobOffset,
        "it kept its place in the list");
  Detail("expected 0x%X bytes into the list, seen 0x%X", OldHobOffset,
         reinterpret_cast<UINT32>(Hob) - HarnessLayout::PermanentMemory);
  UINT64 Mm7 = HarnessCpu::StoreMm7();
  Check(Mm7 == reinterpret_cast<UINT32>(Table), "boot processor MM7 = 0x%016llX, the table's new address", Mm7);
  PrintTable("Migrated", Table);
  bool SlotsMigrated = true;
  for (const TABLE_ENTRY &Entry : mTableEntries) {
    SlotsMigrated = SlotsMigrated && Table->Pointers[Entry.Slot] == Entry.NewPointer;
  }
  Check(SlotsMigrated, "every slot in use holds its record's NewPointer, high half zero");
  for (const TABLE_ENTRY &Entry : mTableEntries) {
    if (Table->Pointers[Entry.Slot] != Entry.NewPointer) {
      Detail("slot %u: expected 0x%016llX, seen 0x%016llX", Entry.Slot, static_cast<UINT64>(Entry.NewPointer),
             Table->Pointers[Entry.Slot]);
    }
  }
  bool OthersEmpty = true;
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    bool InUse = false;
    for (const TABLE_ENTRY &Entry : mTableEntries) {
      InUse = InUse || Entry.Slot == Slot;
    }
    OthersEmpty = OthersEmpty && (InUse || Table->Pointers[Slot] == 0);
  }
  Check(OthersEmpty, "empty slots stayed empty (slot %u despite its record's NewPointer)", mEmptySlot);
  Detail("expected 0 in every slot not in use; see the table above");
  bool RecordsKept = Table->Migration[mEmptySlot].NewPointer == mEmptySlotNewPointer;
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    RecordsKept = RecordsKept && Table->Migration[Slot].Opaque[0] == RecordOpaque(Slot, 0) &&
                  Table->Migration[Slot].Opaque[1] == RecordOpaque(Slot, 1);
  }
  Check(RecordsKept, "the migration records are unchanged");
  Detail("expected slot %u's NewPointer 0x%08X, seen 0x%08X, and every record's other words as filled", mEmptySlot,
         mEmptySlotNewPointer, Table->Migration[mEmptySlot].NewPointer);
}

void CheckTableOfLateModule(PEI_FOUNDATION *Foundation) {
  Print("\n== Static pointer table ==\n");
  EFI_HOB_GUID_TYPE *Hob =
      ShowTableHob(Foundation, "the HOB list in permanent memory holds the static pointer table HOB", "permanent");
  if (Hob == nullptr) {
    return;
  }
  STATIC_POINTER_TABLE *Table = TableOf(Hob);
  CheckOnlyTableHob(Foundation);
  CheckEmptyTable(Hob, "its 320 bytes are zero: no slot was filled, none migrated");
  const UINT64 Mm7 = HarnessCpu::StoreMm7();
  Check(Mm7 == reinterpret_cast<UINT32>(Table), "boot processor MM7 = 0x%016llX, the table's address", Mm7);
}
