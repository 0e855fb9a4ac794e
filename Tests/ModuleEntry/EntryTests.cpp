// The entry as the PEI Foundation and the other modules see it: the adapter PPI's GUIDs and its parameter
// block cleared, the services pointer kept, the ENTRY line, InstallPpi's status (what a consumer finds
// once the entry ran is ConsumerTests').
#include "ModuleEntryFixture.h"

#include <gmock/gmock.h>

TEST_F(ModuleEntry, GuidsHaveTheirPublishedValues) {
  const UINT8 Adapter[16] = {0xB8, 0xEE, 0x58, 0x43, 0xBF, 0xBE, 0x33, 0x4F,
                             0xB5, 0xE7, 0x3B, 0xCB, 0x75, 0xB7, 0xC2, 0x1C};
  const UINT8 ReservedMemory[16] = {0x20, 0x1A, 0x6C, 0xA5, 0x11, 0x90, 0x1C, 0x4E,
                                    0x8D, 0x8A, 0x31, 0xFF, 0x0B, 0xDF, 0x6C, 0x7D};
  // A bytewise comparison in memory order, where the first three GUID fields are little-endian.
  EXPECT_EQ(std::memcmp(&gAdapterPpiGuid, Adapter, 16), 0);
  EXPECT_EQ(std::memcmp(&gReservedMemoryPpiGuid, ReservedMemory, 16), 0);
}

TEST_F(ModuleEntry, EntryClearsTheParameterBlockAndKeepsTheHead) {
  // The block is already zero in the loaded image, so only dirtying it first proves that the entry
  // clears it.
  std::memset(mAdapterPpi.ParameterBlock, 0xFF, sizeof(mAdapterPpi.ParameterBlock));
  EXPECT_EQ(Enter(), EFI_SUCCESS);
  EXPECT_THAT(mAdapterPpi.ParameterBlock, testing::Each(0));
  EXPECT_EQ(mAdapterPpi.Head[0], 1u);
  EXPECT_EQ(mAdapterPpi.Head[1], 0u);
}

TEST_F(ModuleEntry, InstallPpiFailureIsTheEntrysResultWithoutAMessage) {
  // These fill every place in the PPI database, so the module's own installation is the one that
  // runs out of room.
  Bench::ReservedMemoryProvider Fillers[PEI_FOUNDATION_MAX_PPIS];
  for (auto &Filler : Fillers) {
    ASSERT_EQ(Filler.Install(Pei.PeiServices()), EFI_SUCCESS);
  }
  std::memset(mAdapterPpi.ParameterBlock, 0xFF, sizeof(mAdapterPpi.ParameterBlock));
  EXPECT_EQ(Enter(), EFI_OUT_OF_RESOURCES);
  // The pointer is saved and the block cleared even though the installation fails; the entry
  // undoes neither.
  EXPECT_EQ(mPeiServices, Pei.PeiServices());
  EXPECT_THAT(mAdapterPpi.ParameterBlock, testing::Each(0));
  EXPECT_EQ(Consumer.Locate(), EFI_NOT_FOUND);
  EXPECT_EQ(Capture.FixedTranscript(), EntryLine);
}

TEST_F(ModuleEntry, EntryPrintsOnlyItsEntryLine) {
  EXPECT_EQ(Enter(), EFI_SUCCESS);
  EXPECT_EQ(Capture.FixedTranscript(), EntryLine);
  EXPECT_EQ(Capture.PlatformTranscript(), "");
}

TEST_F(ModuleEntry, EntryLineIsInformational) {
  Capture.SetDebugConfiguration(0x09);  // level setting 1: errors and warnings only
  EXPECT_EQ(Enter(), EFI_SUCCESS);
  // The log holds just the read of the debug setting, which returned 0x09. Checking ports instead
  // of the transcript also excludes UART accesses that transmit nothing.
  EXPECT_THAT(Capture.Machine().PortLog(), testing::ElementsAre(Simulated::In(0xC8B, 0x09)));
}
