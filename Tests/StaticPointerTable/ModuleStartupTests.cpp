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

}  // namespace
