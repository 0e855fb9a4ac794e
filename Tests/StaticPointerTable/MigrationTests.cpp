// Permanent memory installed: the table found at its new address, MM7 reloaded, the slots in use
// migrated, and MM7 copied to every application processor.
#include "StaticPointerTableFixture.h"

#include <Library/BaseLib.h>

namespace {

// Takes a published table through the move to permanent memory and checks what that leaves in MM7,
// in the table and in the transcript. Publish runs the constructor, which loads MM7 and registers
// for permanent memory; InstallPermanentMemory then moves the HOB list and sets off the migration,
// and MovedTable finds the table again through its HOB. MP services can be installed before or
// after that step, and the broadcast of MM7 to the other processors happens at whichever comes
// second. Some tests call the callbacks or the broadcast directly instead.
class MigrationTest : public StaticPointerTableTest {
 protected:
  // Runs the constructor on the empty list and returns the table it created.
  STATIC_POINTER_TABLE *Publish() {
    EXPECT_EQ(SysHostPointerLibConstructor(), EFI_SUCCESS);
    EXPECT_EQ(TableHobs().size(), 1u);
    // GoogleTest's ASSERT macros need a void function, so this helper records the failure with
    // EXPECT and returns null on an empty list instead of indexing it.
    return TableHobs().empty() ? nullptr : TableOf(TableHobs()[0]);
  }

  // The table after the HOB list has moved; it must lie in permanent memory.
  STATIC_POINTER_TABLE *MovedTable() {
    std::vector<EFI_HOB_GUID_TYPE *> Tables = TableHobs();
    EXPECT_EQ(Tables.size(), 1u);
    if (Tables.empty()) {
      return nullptr;
    }
    UINT8 *Table = reinterpret_cast<UINT8 *>(TableOf(Tables[0]));
    // The start address must lie in the half-open range from the base of permanent memory up to
    // its size; a table still at its old address would fail here.
    EXPECT_GE(Table, Pei.PermanentMemory());
    EXPECT_LT(Table, Pei.PermanentMemory() + Pei.PermanentMemorySize());
    return reinterpret_cast<STATIC_POINTER_TABLE *>(Table);
  }

  void ExpectEveryProcessorHolds(const Bench::MpServices &Mp, UINT64 Value) {
    EXPECT_EQ(Mm7(0), Value);
    for (UINTN Index = 0; Index < Mp.ApplicationProcessorCount(); ++Index) {
      EXPECT_EQ(Mm7(Bench::MpServices::ProcessorNumber(Index)), Value) << "application processor " << Index;
    }
  }
};

TEST_F(MigrationTest, AnAllZeroTableIsOnlyRepublished) {
  STATIC_POINTER_TABLE *Old = Publish();

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Old), AddressOf(New)));
  EXPECT_EQ(Mm7(), AddressOf(New));
  STATIC_POINTER_TABLE Zero{};
  EXPECT_EQ(std::memcmp(New, &Zero, sizeof(Zero)), 0);
}

TEST_F(MigrationTest, EachSlotInUseTakesItsRecordsValueInAscendingOrder) {
  struct SlotCase {
    UINTN PointerType;
    UINT64 Pointer;
    UINT32 NewPointer;
  };
  const SlotCase Cases[] = {
      {1, 0x12345678, 0},                           // a record that holds 0
      {4, 0xABCD000000000000ULL, 0x00C0FFEE},       // only the high half set: in use, shown as 0
      {9, 0x0000000123456789ULL, 0x89ABCDEF},       // above 4 GiB: replaced by a 32-bit value
      {15, 0xFFFFFFFFFFFFFFFFULL, 0x7FFFFFF0},
  };
  STATIC_POINTER_TABLE *Old = Publish();
  for (UINTN PointerType = 0; PointerType < STATIC_POINTER_SLOT_COUNT; ++PointerType) {
    // Records of unused slots hold values too; they must not be read into their slots.
    Old->Migration[PointerType].Opaque[0] = 0x11110000 + PointerType;
    Old->Migration[PointerType].Opaque[1] = 0x22220000 + PointerType;
    Old->Migration[PointerType].NewPointer = 0xDEAD0000 + PointerType;
  }
  for (const SlotCase &Case : Cases) {
    Old->Pointers[Case.PointerType] = Case.Pointer;
    Old->Migration[Case.PointerType].NewPointer = Case.NewPointer;
  }
  STATIC_POINTER_TABLE Before = *Old;

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  std::string Expected = ReloadLine(AddressOf(Old), AddressOf(New));
  for (const SlotCase &Case : Cases) {
    Expected += MigrationLine(Case.PointerType, static_cast<UINT32>(Case.Pointer), Case.NewPointer);
  }
  EXPECT_EQ(Transcript(), Expected);
  EXPECT_EQ(Mm7(), AddressOf(New));

  STATIC_POINTER_TABLE Migrated = Before;
  for (const SlotCase &Case : Cases) {
    Migrated.Pointers[Case.PointerType] = Case.NewPointer;
  }
  for (UINTN PointerType = 0; PointerType < STATIC_POINTER_SLOT_COUNT; ++PointerType) {
    EXPECT_EQ(New->Pointers[PointerType], Migrated.Pointers[PointerType]) << "slot " << PointerType;
  }
  EXPECT_EQ(std::memcmp(New->Migration, Before.Migration, sizeof(Before.Migration)), 0) << "records untouched";
}

// What the platform sees while each line goes out: every message reads the debug configuration port,
// so that read shows MM7 and the slots at the moment of the message.
TEST_F(MigrationTest, Mm7IsReloadedBeforeAnySlotChangesAndEachLinePrecedesItsSlot) {
  struct MOMENT {
    UINT64 Mm7;
    UINT64 Slot3;
    UINT64 Slot7;
    bool operator==(const MOMENT &) const = default;
  };
  STATIC_POINTER_TABLE *Old = Publish();
  Old->Pointers[3] = 0x3000;
  Old->Migration[3].NewPointer = 0x3333;
  Old->Pointers[7] = 0x7000;
  Old->Migration[7].NewPointer = 0x7777;
  std::vector<MOMENT> Moments;
  Capture.Machine().SetPortReader(Bench::SerialCapture::DebugConfigurationPort, [&] {
    std::vector<EFI_HOB_GUID_TYPE *> Tables = TableHobs();
    const STATIC_POINTER_TABLE *Table = Tables.empty() ? nullptr : TableOf(Tables[0]);
    MOMENT Now = {Mm7(), Table ? Table->Pointers[3] : ~0ULL, Table ? Table->Pointers[7] : ~0ULL};
    if (Moments.empty() || !(Moments.back() == Now)) {
      Moments.push_back(Now);
    }
    return UINT8(0xFF);
  });

  const EFI_STATUS Status = Pei.InstallPermanentMemory();
  Capture.Machine().SetPortValue(Bench::SerialCapture::DebugConfigurationPort, 0xFF);  // drops the reader
  ASSERT_EQ(Status, EFI_SUCCESS);

  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Old), AddressOf(New)) + MigrationLine(3, 0x3000, 0x3333) +
                              MigrationLine(7, 0x7000, 0x7777));
  const std::vector<MOMENT> Expected = {
      {AddressOf(Old), 0x3000, 0x7000},  // the reload line: nothing changed yet
      {AddressOf(New), 0x3000, 0x7000},  // slot 3's line: MM7 already reloaded, slot 3 not yet replaced
      {AddressOf(New), 0x3333, 0x7000},  // slot 7's line
  };
  ASSERT_EQ(Moments.size(), Expected.size());
  for (size_t Index = 0; Index < Expected.size(); ++Index) {
    EXPECT_EQ(Moments[Index].Mm7, Expected[Index].Mm7) << "line " << Index;
    EXPECT_EQ(Moments[Index].Slot3, Expected[Index].Slot3) << "line " << Index;
    EXPECT_EQ(Moments[Index].Slot7, Expected[Index].Slot7) << "line " << Index;
  }
  EXPECT_EQ(New->Pointers[3], 0x3333u);
  EXPECT_EQ(New->Pointers[7], 0x7777u);
}

TEST_F(MigrationTest, MpServicesPresentAtThatMomentReceiveMm7AtOnce) {
  Bench::MpServices Mp(3);
  STATIC_POINTER_TABLE *Old = Publish();
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);
  EXPECT_EQ(Mm7(1), 0u) << "the constructor loads the boot processor's MM7 only";

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Old), AddressOf(New)) + SyncLine(AddressOf(New)));
  ExpectEveryProcessorHolds(Mp, AddressOf(New));
  EXPECT_FALSE(Registered(&mMpServicesNotifyList));

  ASSERT_EQ(Mp.Requests().size(), 1u);
  const auto &Request = Mp.Requests()[0];
  EXPECT_EQ(Request.PeiServices, Pei.PeiServices());
  EXPECT_EQ(Request.Procedure, LoadMm7);
  EXPECT_EQ(Request.SingleThread, FALSE);
  EXPECT_EQ(Request.TimeoutInMicroSeconds, 0u);
  EXPECT_NE(Request.ProcedureArgument, nullptr);
}

TEST_F(MigrationTest, MpServicesInstalledLaterReceiveMm7ThroughTheirNotification) {
  STATIC_POINTER_TABLE *Old = Publish();
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Old), AddressOf(New)));
  EXPECT_TRUE(Registered(&mMpServicesNotifyList));
  EXPECT_EQ(mMpServicesNotifyList.Flags, 0x80000020u);
  EXPECT_EQ(std::memcmp(mMpServicesNotifyList.Guid, &EFI_PEI_MP_SERVICES_PPI_GUID, 16), 0);
  EXPECT_EQ(mMpServicesNotifyList.Notify, MpServicesCallback);

  Bench::MpServices Mp(4);
  EXPECT_EQ(Mm7(1), 0u);
  Capture.ClearTranscripts();
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);

  EXPECT_EQ(Transcript(), SyncLine(AddressOf(New)));
  ExpectEveryProcessorHolds(Mp, AddressOf(New));
  EXPECT_EQ(Mp.Requests().size(), 1u);
}

// Another module republished MM7 after permanent memory and before the MP services came: the broadcast
// sends all 64 bits of what the boot processor holds then, and prints the low half.
struct HELD_MM7 {
  UINT64 Mm7;
  UINTN ApplicationProcessors;
};

class BroadcastOfHeldMm7 : public MigrationTest, public testing::WithParamInterface<HELD_MM7> {};

TEST_P(BroadcastOfHeldMm7, SendsWhatTheBootProcessorHoldsThenAndPrintsItsLowHalf) {
  Publish();
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  Capture.Machine().SetMm7(0, GetParam().Mm7);
  Bench::MpServices Mp(GetParam().ApplicationProcessors);
  Capture.ClearTranscripts();

  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);

  EXPECT_EQ(Transcript(), SyncLine(static_cast<UINT32>(GetParam().Mm7)));
  ExpectEveryProcessorHolds(Mp, GetParam().Mm7);
}

INSTANTIATE_TEST_SUITE_P(MigrationTest, BroadcastOfHeldMm7,
                         testing::Values(HELD_MM7{0x0000000077665544ULL, 2}, HELD_MM7{0xFEDCBA9800C0FFEEULL, 3}));

TEST_F(MigrationTest, ASingleProcessorSystemIsNotAnError) {
  Bench::MpServices Mp(0);
  STATIC_POINTER_TABLE *Old = Publish();
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Old), AddressOf(New)) + SyncLine(AddressOf(New)));
  EXPECT_EQ(Mp.Requests().size(), 1u);
  EXPECT_FALSE(Registered(&mMpServicesNotifyList));
}

TEST_F(MigrationTest, OnlyABroadcastErrorOtherThanNotStartedIsReported) {
  struct StartupCase {
    EFI_STATUS Status;
    std::string Report;
  };
  const StartupCase Cases[] = {
      {EFI_NOT_STARTED, ""},
      {EFI_WARN_STALE_DATA, ""},
      {0x80000012, StatusReport("Time out")},
      {EFI_INVALID_PARAMETER, StatusReport("Invalid Parameter")},
  };
  Bench::MpServices Mp(2);
  Publish();
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);
  for (const StartupCase &Case : Cases) {
    SCOPED_TRACE(Case.Status);
    Mp.ForceStartupStatus(Case.Status);
    Capture.ClearTranscripts();
    SyncMm7OnAllProcessors();
    EXPECT_EQ(Transcript(), SyncLine(Mm7()) + Case.Report);
  }
}

TEST_F(MigrationTest, MpServicesThatCannotBeLocatedGetNothing) {
  Publish();
  Pei.Faults().LocatePpiFails = TRUE;
  Pei.Faults().LocatePpiGuid = EFI_PEI_MP_SERVICES_PPI_GUID;
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_TRUE(Registered(&mMpServicesNotifyList));
  Bench::MpServices Mp(2);
  Capture.ClearTranscripts();

  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);  // the notification runs, the lookup fails

  EXPECT_EQ(Transcript(), StatusReport("Not Found"));
  EXPECT_TRUE(Mp.Requests().empty());
  EXPECT_EQ(Mm7(1), 0u);
}

TEST_F(MigrationTest, TheCallbacksResultsAndTheArgumentsTheyIgnore) {
  // The PEI Foundation discards what a callback returns, so the callbacks are called here as it calls
  // them, with arguments that must not be read.
  auto *BogusServices = reinterpret_cast<EFI_PEI_SERVICES **>(0x00000BAD);
  auto *BogusDescriptor = reinterpret_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(0x00000BAD);
  void *BogusPpi = reinterpret_cast<void *>(0x00000BAD);
  Publish();
  const UINT64 Table = Mm7();

  // No MP services: the MP notification is registered and its status returned.
  EXPECT_EQ(MemoryDiscoveredCallback(BogusServices, BogusDescriptor, BogusPpi), EFI_SUCCESS);
  EXPECT_EQ(Transcript(), ReloadLine(Table, Table));
  EXPECT_TRUE(Registered(&mMpServicesNotifyList));

  // No MP services and NotifyPpi failing: reported and returned.
  Capture.ClearTranscripts();
  Pei.Faults().NotifyPpiStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(MemoryDiscoveredCallback(BogusServices, BogusDescriptor, BogusPpi), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Transcript(), ReloadLine(Table, Table) + StatusReport("Out of Resources"));
  Pei.Faults() = {};

  // MP services gone missing for the MP callback: reported, and still EFI_SUCCESS.
  Capture.ClearTranscripts();
  EXPECT_EQ(MpServicesCallback(BogusServices, BogusDescriptor, BogusPpi), EFI_SUCCESS);
  EXPECT_EQ(Transcript(), StatusReport("Not Found"));

  // MP services present: broadcast at once, the lookup's status returned.
  Bench::MpServices Mp(1);
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);  // also runs the MP notification registered above
  Capture.ClearTranscripts();
  const size_t NotificationsBefore = NotificationCount();
  EXPECT_EQ(MemoryDiscoveredCallback(BogusServices, BogusDescriptor, BogusPpi), EFI_SUCCESS);
  EXPECT_EQ(Transcript(), ReloadLine(Table, Table) + SyncLine(Table));
  EXPECT_EQ(NotificationCount(), NotificationsBefore);
  EXPECT_EQ(Mm7(1), Table);
}

TEST_F(MigrationTest, AShortTableHobIsReportedAndOnlyTheSlotsWithinItAreMigrated) {
  STATIC_POINTER_TABLE *Old = Publish();
  Old->Pointers[0] = 0x1000;
  Old->Migration[0].NewPointer = 0x2000;
  Old->Pointers[15] = 0x3000;
  // The HOB shrinks to 336 bytes and an unused HOB takes its last 8, where record 15 ends.
  EFI_HOB_GUID_TYPE *Hob = TableHobs()[0];
  Hob->Header.HobLength = 336;
  auto *Neighbour = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<UINT8 *>(Hob) + 336);
  *Neighbour = {EFI_HOB_TYPE_UNUSED, 8, 0};

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  STATIC_POINTER_TABLE *New = MovedTable();
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Transcript(), LibraryReport("DoesGuidMatch && DoesSizeMatch") + ReloadLine(AddressOf(Old), AddressOf(New)) +
                              MigrationLine(0, 0x1000, 0x2000));
  EXPECT_EQ(Mm7(), AddressOf(New));
  EXPECT_EQ(New->Pointers[0], 0x2000u);
  EXPECT_EQ(New->Pointers[15], 0x3000u) << "its record would lie past the HOB";
  auto *MovedNeighbour = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<UINT8 *>(New) - 24 + 336);
  EXPECT_EQ(MovedNeighbour->HobType, EFI_HOB_TYPE_UNUSED);
  EXPECT_EQ(MovedNeighbour->HobLength, 8);
}

TEST_F(MigrationTest, ATableHobThatVanishedHaltsTheMigration) {
  Publish();
  const UINT64 Before = Mm7();
  TableHobs()[0]->Header.HobType = EFI_HOB_TYPE_UNUSED;  // retired by another module
  Capture.Machine().ReleaseDeadLoopAfter(3);
  const UINTN PausesBefore = Capture.Machine().PauseCount();

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  EXPECT_EQ(Transcript(),
            LibraryReport("GuidHob != ((void *) 0)") + LibraryReport("StaticPointerTable != ((void *) 0)"));
  EXPECT_GE(Capture.Machine().PauseCount(), PausesBefore + 3) << "halted until released";
  EXPECT_EQ(Mm7(), Before);
}

TEST_F(MigrationTest, WithoutAServicesPointerNothingIsCalledThroughIt) {
  Publish();
  const UINT64 Table = Mm7();
  const UINT32 Saved = ReadUnalignedUint32(Pei.IdtBase() - 4);
  std::memset(Pei.IdtBase() - 4, 0, 4);  // the services pointer below the IDT is gone
  Capture.Machine().ReleaseDeadLoopAfter(1);
  Capture.ClearTranscripts();

  // Each call reports every services pointer it read as null and what it then could not reach.
  const std::string NoServices = Report("PeiServicesTablePointer.cpp", "PeiServices != ((void *) 0)");
  const std::string NoHobList =
      NoServices + Report("HobLib.cpp", "HobList != ((void *) 0)") + Report("HobLib.cpp", "HobStart != ((void *) 0)");
  const std::string NoMpServices = NoServices + NoServices + StatusReport("Not Found");
  EXPECT_EQ(MemoryDiscoveredCallback(nullptr, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Transcript(), NoHobList + LibraryReport("GuidHob != ((void *) 0)") +
                              LibraryReport("StaticPointerTable != ((void *) 0)") + NoMpServices);
  Capture.ClearTranscripts();
  EXPECT_EQ(MpServicesCallback(nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Transcript(), NoMpServices);
  Capture.ClearTranscripts();
  EXPECT_EQ(SysHostPointerLibConstructor(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Transcript(), NoHobList + NoServices + Report("HobLib.cpp", "Hob != ((void *) 0)") +
                              LibraryReport("StaticPointerTable != ((void *) 0)"));

  EXPECT_EQ(Mm7(), Table);
  std::memcpy(Pei.IdtBase() - 4, &Saved, 4);
  EXPECT_EQ(NotificationCount(), 1u);
}

}  // namespace
