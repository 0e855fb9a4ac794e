// The whole module dispatched by the PEI Foundation: the library's constructor runs before the entry
// body, and the boot then goes on to permanent memory and the application processors.
#include "StaticPointerTableFixture.h"

#include <Corvale.h>

namespace {

const std::string EntryLine = "[CORVALE] CorvaleEntryPoint ENTRY\r\n";

TEST_F(StaticPointerTableTest, TheModulesStartPublishesTheTableAndTheBootCarriesItToEveryProcessor) {
  Bench::MpServices Mp(3);

  EXPECT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);

  ASSERT_EQ(TableHobs().size(), 1u);
  STATIC_POINTER_TABLE *Old = TableOf(TableHobs()[0]);
  EXPECT_EQ(Mm7(), AddressOf(Old));
  EXPECT_TRUE(Registered(&mMemoryDiscoveredNotifyList));
  EXPECT_EQ(Transcript(), EntryLine);

  // Another module fills a slot; the platform's MP module arrives; permanent memory is installed.
  Old->Pointers[2] = 0xFEF00000;
  Old->Migration[2].NewPointer = 0x7F000000;
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);
  Capture.ClearTranscripts();
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  ASSERT_EQ(TableHobs().size(), 1u);
  STATIC_POINTER_TABLE *New = TableOf(TableHobs()[0]);
  EXPECT_EQ(Transcript(), ReloadLine(AddressOf(Old), AddressOf(New)) + MigrationLine(2, 0xFEF00000, 0x7F000000) +
                              SyncLine(AddressOf(New)));
  EXPECT_EQ(New->Pointers[2], 0x7F000000u);
  for (UINTN Processor = 0; Processor <= Mp.ApplicationProcessorCount(); ++Processor) {
    EXPECT_EQ(Mm7(Processor), AddressOf(New)) << "processor " << Processor;
  }
}

TEST_F(StaticPointerTableTest, AFailingConstructorIsReportedBeforeTheEntryBodyWhichStillRuns) {
  Pei.Faults().NotifyPpiStatus = EFI_OUT_OF_RESOURCES;

  EXPECT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);

  EXPECT_EQ(Transcript(), StatusReport("Out of Resources") + "\r\nASSERT_RETURN_ERROR (Status = Out of Resources)\r\n" +
                              Report("AutoGen.cpp", "!(((INTN)(RETURN_STATUS)(Status)) < 0)") + EntryLine);
  ASSERT_EQ(TableHobs().size(), 1u);
  EXPECT_EQ(Mm7(), AddressOf(TableOf(TableHobs()[0])));
  void *Adapter = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&gAdapterPpiGuid, &Adapter), EFI_SUCCESS);
}

// A PEI Foundation that shadows the module enters it a second time after permanent memory, its constructor
// included. Whether that re-entry comes after the memory notification (as PI orders it) or before it (the
// foundation dispatching from the moment the list has moved), the boot keeps one table HOB with the slots
// another module filled, migrates it once and broadcasts MM7 once.
struct REENTRY_CASE {
  const char *Name;
  bool BeforeTheNotification;
};

class ModuleReentry : public StaticPointerTableTest, public testing::WithParamInterface<REENTRY_CASE> {
 protected:
  static void EnterAgain(void *Context) { static_cast<Bench::HostPeiFoundation *>(Context)->Dispatch(ModuleEntryPoint); }
};

TEST_P(ModuleReentry, KeepsOneTableMigratedAndBroadcastOnce) {
  Bench::MpServices Mp(3);
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);
  EXPECT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);
  STATIC_POINTER_TABLE *Old = TableOf(TableHobs()[0]);
  Old->Pointers[2] = 0xFEF00000;
  Old->Migration[2].NewPointer = 0x7F000000;
  Old->Migration[5].NewPointer = 0x12345678;  // a record of a slot not in use is kept as it is
  Capture.ClearTranscripts();

  if (GetParam().BeforeTheNotification) {
    Pei.Migration().Migrated = EnterAgain;
    Pei.Migration().MigratedContext = &Pei;
  }
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  if (!GetParam().BeforeTheNotification) {
    EXPECT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);
  }

  ASSERT_EQ(TableHobs().size(), 1u);
  STATIC_POINTER_TABLE *New = TableOf(TableHobs()[0]);
  // The notification reads what MM7 holds when it runs: the old table's address, or the new one that the
  // re-entry's constructor has loaded already.
  const UINT64 Reloaded = GetParam().BeforeTheNotification ? AddressOf(New) : AddressOf(Old);
  const std::string Migration =
      ReloadLine(Reloaded, AddressOf(New)) + MigrationLine(2, 0xFEF00000, 0x7F000000) + SyncLine(AddressOf(New));
  EXPECT_EQ(Transcript(), GetParam().BeforeTheNotification ? EntryLine + Migration : Migration + EntryLine);
  EXPECT_EQ(New->Pointers[2], 0x7F000000u);
  EXPECT_EQ(New->Migration[2].NewPointer, 0x7F000000u);
  EXPECT_EQ(New->Migration[5].NewPointer, 0x12345678u);
  EXPECT_EQ(Mp.Requests().size(), 1u) << "one broadcast";
  UINTN MemoryNotifications = 0;
  for (UINTN Index = 0; Index < NotificationCount(); ++Index) {
    MemoryNotifications += Pei.Foundation()->Notifications[Index] == &mMemoryDiscoveredNotifyList ? 1 : 0;
  }
  EXPECT_EQ(MemoryNotifications, 1u) << "only the instance that created the table registers";
  for (UINTN Processor = 0; Processor <= Mp.ApplicationProcessorCount(); ++Processor) {
    EXPECT_EQ(Mm7(Processor), AddressOf(New)) << "processor " << Processor;
  }
}

INSTANTIATE_TEST_SUITE_P(StaticPointerTableTest, ModuleReentry,
                         testing::Values(REENTRY_CASE{"AfterTheMemoryNotification", false},
                                         REENTRY_CASE{"BeforeTheMemoryNotification", true}),
                         [](const testing::TestParamInfo<REENTRY_CASE> &Info) { return std::string(Info.param.Name); });

// A module dispatched for the first time after permanent memory: the notification it registers is called at
// once, inside its constructor, before MM7 is loaded there; the table is created, published and broadcast.
TEST_F(StaticPointerTableTest, AModuleDispatchedAfterPermanentMemoryPublishesAndBroadcastsAtOnce) {
  Bench::MpServices Mp(2);
  ASSERT_EQ(Mp.Install(Pei.PeiServices()), EFI_SUCCESS);
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  const UINT64 Before = Mm7();

  EXPECT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);

  ASSERT_EQ(TableHobs().size(), 1u);
  STATIC_POINTER_TABLE *Table = TableOf(TableHobs()[0]);
  EXPECT_GE(reinterpret_cast<UINT8 *>(Table), Pei.PermanentMemory());
  EXPECT_EQ(Transcript(), ReloadLine(Before & 0xFFFFFFFFu, AddressOf(Table)) + SyncLine(AddressOf(Table)) + EntryLine);
  EXPECT_EQ(Mp.Requests().size(), 1u);
  for (UINTN Processor = 0; Processor <= Mp.ApplicationProcessorCount(); ++Processor) {
    EXPECT_EQ(Mm7(Processor), AddressOf(Table)) << "processor " << Processor;
  }
  void *Adapter = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&gAdapterPpiGuid, &Adapter), EFI_SUCCESS);
}

}  // namespace
