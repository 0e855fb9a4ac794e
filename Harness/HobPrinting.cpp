#include "HobPrinting.h"

#include <ByteAccess.h>
#include <Ppi/AdapterPpi.h>

#include "HarnessReport.h"

using HarnessReport::Print;

namespace {
constexpr EFI_GUID StaticPointerTableHobGuid = STATIC_POINTER_TABLE_HOB_GUID;

// The first table HOB at or after Hob, or null.
EFI_HOB_GUID_TYPE *NextTableHob(UINT8 *Hob) {
  for (;;) {
    EFI_HOB_GENERIC_HEADER *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength == 0) {
      return nullptr;
    }
    EFI_HOB_GUID_TYPE *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        ByteAccess::Same(&GuidHob->Name, &StaticPointerTableHobGuid, sizeof(EFI_GUID))) {
      return GuidHob;
    }
    Hob += Header->HobLength;
  }
}

}  // namespace

EFI_HOB_GUID_TYPE *FindTableHob(PEI_FOUNDATION *Foundation) {
  return NextTableHob(static_cast<UINT8 *>(PeiFoundationHobList(Foundation)));
}

UINT32 CountTableHobs(PEI_FOUNDATION *Foundation) {
  UINT32 Count = 0;
  for (EFI_HOB_GUID_TYPE *Hob = FindTableHob(Foundation); Hob != nullptr;
       Hob = NextTableHob(reinterpret_cast<UINT8 *>(Hob) + Hob->Header.HobLength)) {
    Count++;
  }
  return Count;
}

STATIC_POINTER_TABLE *TableOf(EFI_HOB_GUID_TYPE *Hob) {
  return reinterpret_cast<STATIC_POINTER_TABLE *>(reinterpret_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE));
}

void PrintBlock(const char *Title, const UINT8 *Block) {
  Print("%s:\n", Title);
  // 88 bytes make four full rows; a size that is no multiple of 22 would let the inner loop read
  // past the block.
  for (UINTN Row = 0; Row < PARAMETER_BLOCK_SIZE; Row += 22) {
    Print("   ");
    for (UINTN Column = Row; Column < Row + 22; Column++) {
      Print(" %02X", Block[Column]);
    }
    Print("\n");
  }
}

void PrintTable(const char *Title, const STATIC_POINTER_TABLE *Table) {
  Print("%s (at 0x%08X):\n", Title, reinterpret_cast<UINT32>(Table));
  for (UINT32 Slot = 0; Slot < STATIC_POINTER_SLOT_COUNT; Slot++) {
    if (Table->Pointers[Slot] != 0 || Table->Migration[Slot].NewPointer != 0) {
      Print("    slot %2u: pointer 0x%016llX, record NewPointer 0x%08X\n", Slot, Table->Pointers[Slot],
            Table->Migration[Slot].NewPointer);
    }
  }
}
