// The table found or created at start-up and published in the boot processor's MM7.
#include "StaticPointerTableFixture.h"

#include <Ppi/MemoryDiscovered.h>

namespace {

// Runs the library's constructor on HOB lists in different states and checks which table ends up
// in MM7. A table already in the list is published as it is and nothing is registered; otherwise a
// zeroed one is created and a permanent memory notification registered, so the migration falls to
// the module that created the table. Tests that go through several cases build a new Board for
// each, while the captured machine and transcript are shared and have to be prepared again every
// round.
constexpr UINT64 UnrelatedMm7 = 0x5A5A5A5AA5A5A5A5ULL;

bool AllZero(const STATIC_POINTER_TABLE *Table) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Table);
  for (UINTN Index = 0; Index < sizeof(STATIC_POINTER_TABLE); ++Index) {
    if (Bytes[Index] != 0) {
      return false;
    }
  }
  return true;
}

// Slots and records as the modules that share the table might have filled them.
void FillAsAnotherModule(STATIC_POINTER_TABLE *Table) {
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Table);
  for (UINTN Index = 0; Index < sizeof(STATIC_POINTER_TABLE); ++Index) {
    // The cast wraps modulo 256, so byte 0 is 0x30 and byte 30 is 0x02. As 7 is odd, the pattern
    // repeats only after 256 bytes, and a shifted or partly cleared table would show.
    Bytes[Index] = static_cast<UINT8>(0x30 + Index * 7);
  }
}

TEST_F(StaticPointerTableTest, AnEmptyListGetsAZeroedTableInMm7AndAPermanentMemoryNotification) {
  const size_t HobsBefore = Pei.Hobs().size();

  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);

  std::vector<EFI_HOB_GUID_TYPE *> Tables = TableHobs();
  ASSERT_EQ(Tables.size(), 1u);
  EXPECT_EQ(Pei.Hobs().size(), HobsBefore + 1);
  EXPECT_EQ(Tables[0]->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  // 24 bytes of header and name plus a table of 16 * 8 + 16 * 12 = 320.
  EXPECT_EQ(Tables[0]->Header.HobLength, 344);
  EXPECT_TRUE(AllZero(TableOf(Tables[0])));  // the PEI Foundation hands out HOBs filled with 0xA5
  EXPECT_EQ(Mm7(), AddressOf(TableOf(Tables[0])));

  ASSERT_EQ(NotificationCount(), 1u);
  EXPECT_TRUE(Registered(&mMemoryDiscoveredNotifyList));
  EXPECT_EQ(mMemoryDiscoveredNotifyList.Flags, 0x80000020u);
  EXPECT_EQ(std::memcmp(mMemoryDiscoveredNotifyList.Guid, &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, 16), 0);
  EXPECT_EQ(mMemoryDiscoveredNotifyList.Notify, MemoryDiscoveredCallback);
  EXPECT_EQ(Transcript(), "");
}

TEST_F(StaticPointerTableTest, TheHobCarriesTheTableGuidInItsStoredByteOrder) {
  ASSERT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);
  ASSERT_EQ(TableHobs().size(), 1u);
  // The first three fields of a GUID are stored little-endian, so their bytes run in reverse of
  // the printed form. Comparing raw bytes pins the layout that other modules search for.
  const UINT8 Expected[16] = {0x5B, 0xD2, 0xA8, 0xA6, 0xB2, 0xFA, 0x1A, 0x41,
                              0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA};
  EXPECT_EQ(std::memcmp(&TableHobs()[0]->Name, Expected, 16), 0);
}

TEST_F(StaticPointerTableTest, ATableFilledByAnotherModuleIsPublishedUnchanged) {
  STATIC_POINTER_TABLE *Table = AddTableHob();
  FillAsAnotherModule(Table);
  STATIC_POINTER_TABLE Before = *Table;
  const size_t HobsBefore = Pei.Hobs().size();

  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);

  EXPECT_EQ(Pei.Hobs().size(), HobsBefore);
  EXPECT_EQ(std::memcmp(Table, &Before, sizeof(Before)), 0);
  EXPECT_EQ(Mm7(), AddressOf(Table));
  // Whoever created the table is expected to migrate it; a second registration would migrate the
  // slots twice.
  EXPECT_EQ(NotificationCount(), 0u);
  EXPECT_EQ(Transcript(), "");
}

TEST_F(StaticPointerTableTest, OfTwoTableHobsTheFirstInListOrderIsUsed) {
  STATIC_POINTER_TABLE *First = AddTableHob();
  AddTableHob();

  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);

  EXPECT_EQ(TableHobs().size(), 2u);
  EXPECT_EQ(Mm7(), AddressOf(First));
  EXPECT_EQ(NotificationCount(), 0u);
  EXPECT_EQ(Transcript(), "");
}

TEST_F(StaticPointerTableTest, ATableHobOfAnotherLengthIsReportedOnceAndStillPublished) {
  for (UINT16 HobLength : {UINT16(352), UINT16(336)}) {
    SCOPED_TRACE(HobLength);
    Bench::HostPeiFoundation Board;  // a fresh HOB list for each length
    Capture.ClearTranscripts();
    Capture.Machine().ReleaseDeadLoopAfter(1);
    const UINTN PausesBefore = Capture.Machine().PauseCount();
    EFI_HOB_GUID_TYPE *Hob = Board.AddGuidHob(gStaticPointerTableHobGuid, HobLength, 0);
    ASSERT_NE(Hob, nullptr);
    ASSERT_EQ(Hob->Header.HobLength, HobLength);

    EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);

    EXPECT_EQ(Transcript(), LibraryReport("DoesGuidMatch && DoesSizeMatch"));
    EXPECT_EQ(Capture.Machine().PauseCount(), PausesBefore) << "no halt";
    EXPECT_EQ(Mm7(), AddressOf(TableOf(Hob)));
    EXPECT_EQ(Board.Foundation()->NotificationCount, 0u);
  }
}

TEST_F(StaticPointerTableTest, FailedHobCreationLeavesMm7AloneAndRegistersNothing) {
  for (BOOLEAN WritesHob : {FALSE, TRUE}) {
    SCOPED_TRACE(WritesHob ? "CreateHob writes an address" : "CreateHob writes nothing");
    Bench::HostPeiFoundation Board;
    Capture.ClearTranscripts();
    Capture.Machine().SetMm7(0, UnrelatedMm7);
    const UINTN Mm7Writes = Capture.Machine().Mm7WriteCount(0);
    Board.Faults().CreateHobStatus = EFI_OUT_OF_RESOURCES;
    Board.Faults().CreateHobWritesHob = WritesHob;

    EXPECT_EQ(SysHostPointerLibConstructor(), EFI_OUT_OF_RESOURCES);

    EXPECT_EQ(Transcript(),
              Report("HobLib.cpp", "Hob != ((void *) 0)") + LibraryReport("StaticPointerTable != ((void *) 0)"));
    EXPECT_EQ(Mm7(), UnrelatedMm7);
    EXPECT_EQ(Capture.Machine().Mm7WriteCount(0), Mm7Writes);
    EXPECT_EQ(Board.Foundation()->NotificationCount, 0u);

    // No notification, so permanent memory brings no migration.
    Board.Faults() = {};
    Capture.ClearTranscripts();
    EXPECT_EQ(Board.InstallPermanentMemory(), EFI_SUCCESS);
    EXPECT_EQ(Transcript(), "");
    EXPECT_EQ(Mm7(), UnrelatedMm7);
  }
}

TEST_F(StaticPointerTableTest, AFailedNotificationIsReportedAndTheTableIsStillPublished) {
  Pei.Faults().NotifyPpiStatus = EFI_OUT_OF_RESOURCES;

  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(Transcript(), StatusReport("Out of Resources"));
  ASSERT_EQ(TableHobs().size(), 1u);
  STATIC_POINTER_TABLE *Table = TableOf(TableHobs()[0]);
  EXPECT_TRUE(AllZero(Table));
  EXPECT_EQ(Mm7(), AddressOf(Table));
  EXPECT_EQ(NotificationCount(), 0u);

  // Nothing follows permanent memory: MM7 keeps the address of the old copy.
  Pei.Faults() = {};
  Capture.ClearTranscripts();
  EXPECT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(Transcript(), "");
  EXPECT_EQ(Mm7(), AddressOf(Table));
}

TEST_F(StaticPointerTableTest, ASecondModuleWithTheLibraryFindsTheFirstOnesTableAndRegistersNothing) {
  ASSERT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);
  STATIC_POINTER_TABLE *Table = TableOf(TableHobs()[0]);
  Table->Pointers[3] = 0x00AB0000;
  Capture.Machine().SetMm7(0, 0);  // the second module runs with MM7 in whatever state

  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);

  EXPECT_EQ(TableHobs().size(), 1u);
  EXPECT_EQ(Table->Pointers[3], 0x00AB0000u);
  EXPECT_EQ(Mm7(), AddressOf(Table));
  EXPECT_EQ(NotificationCount(), 1u);
  EXPECT_EQ(Transcript(), "");

  // One module's callback, one migration.
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  STATIC_POINTER_TABLE *Moved = TableOf(TableHobs()[0]);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Table), AddressOf(Moved)) + MigrationLine(3, 0x00AB0000, 0));
}

}  // namespace
