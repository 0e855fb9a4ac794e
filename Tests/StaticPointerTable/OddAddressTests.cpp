// A table HOB that another module left at an address that is not a multiple of 4: found, validated,
// published and migrated as at any other address.
#include "StaticPointerTableFixture.h"

#include <HandBuiltHobList.h>

namespace {

// Runs the constructor, the migration and the length check on a hand-built HOB list whose table is
// misaligned. SetUp puts a 13-byte HOB ahead of the table HOB, and the suite's parameter shifts
// the whole list further. The tests fill and read the table with memcpy, since access through a
// typed pointer would assume alignment.
class OddAddressTest : public StaticPointerTableTest, public testing::WithParamInterface<UINTN> {
 protected:
  // A list Offset bytes past an 8-byte boundary: a HOB of odd length, then the table HOB.
  void SetUp() override {
    List.Add(3, 13);
    Hob = List.AddGuid(gStaticPointerTableHobGuid, STATIC_POINTER_TABLE_HOB_LENGTH);
    List.End();
    Table = Hob + sizeof(EFI_HOB_GUID_TYPE);
    // Offset, 13 and the 24-byte header add up to 37, 38, 39 and 42 for the offsets used, so the
    // remainders are 1, 2, 3 and 2. An offset of 3 would give 40 and fail here.
    ASSERT_NE(AddressOf(Table) % 4, 0u);
    std::memset(Table, 0, sizeof(STATIC_POINTER_TABLE));
  }

  void SetSlot(UINTN PointerType, UINT64 Pointer, UINT32 NewPointer) {
    std::memcpy(Table + PointerType * 8, &Pointer, sizeof(Pointer));
    // The records follow the 16 slots of 8 bytes, and NewPointer is at byte 8 of each 12-byte
    // record: for slot 15 at 128 + 180 + 8 = 316.
    std::memcpy(Table + 128 + PointerType * 12 + 8, &NewPointer, sizeof(NewPointer));
  }
  UINT64 Slot(UINTN PointerType) const {
    UINT64 Pointer;
    std::memcpy(&Pointer, Table + PointerType * 8, sizeof(Pointer));
    return Pointer;
  }

  HandBuiltHobList List{GetParam()};
  UINT8 *Hob = nullptr;
  UINT8 *Table = nullptr;
};

TEST_P(OddAddressTest, TheConstructorPublishesTheFoundTable) {
  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);
  EXPECT_EQ(Mm7(), AddressOf(Table));
  EXPECT_EQ(Transcript(), "");
}

TEST_P(OddAddressTest, TheMigrationRewritesTheSlotsInUse) {
  SetSlot(0, 0x1000, 0x2000);
  SetSlot(7, 0xABCD000000000000ULL, 0x00C0FFEE);
  SetSlot(15, 0x3000, 0x4000);
  WriteMm7(0x1234);

  MigrateStaticPointerTable();

  EXPECT_EQ(Transcript(), ReloadLine(0x1234, AddressOf(Table)) + MigrationLine(0, 0x1000, 0x2000) +
                              MigrationLine(7, 0, 0x00C0FFEE) + MigrationLine(15, 0x3000, 0x4000));
  EXPECT_EQ(Mm7(), AddressOf(Table));
  EXPECT_EQ(Slot(0), 0x2000u);
  EXPECT_EQ(Slot(7), 0x00C0FFEEu);
  EXPECT_EQ(Slot(15), 0x4000u);
  EXPECT_EQ(Slot(1), 0u);
}

TEST_P(OddAddressTest, AWrongLengthIsStillSeen) {
  UINT16 Length = 336;
  std::memcpy(Hob + 2, &Length, sizeof(Length));
  ValidateStaticPointerTable(reinterpret_cast<STATIC_POINTER_TABLE *>(Table));
  EXPECT_EQ(Transcript(), LibraryReport("DoesGuidMatch && DoesSizeMatch"));
}

INSTANTIATE_TEST_SUITE_P(ListOffsets, OddAddressTest, testing::Values(0, 1, 2, 5),
                         [](const testing::TestParamInfo<UINTN> &Info) { return "Offset" + std::to_string(Info.param); });

}  // namespace
