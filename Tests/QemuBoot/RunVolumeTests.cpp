// ./run --volume: an integrator's own firmware volume, made with FfsBuild from the build's PEIM file and
// others, booted below the harness, every PEIM dispatched by its dependency expression; loaded, and run in
// place once rebased for the address that ./run gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BootRun.h"
#include "RunSupport.h"
#include "Transcripts.h"

namespace {

using namespace Transcripts;

const std::filesystem::path Build = RunFolder("Scenarios");

// Runs an FfsBuild command line as a user types it; the path of OUTPUT when it succeeded, else empty.
std::string FfsBuild(const std::string &Arguments, const std::string &Output) {
  std::filesystem::create_directories(Build.parent_path() / "VolumeFiles");
  const std::string Path = (Build.parent_path() / "VolumeFiles" / Output).string();
  const std::string Command = "'" CORVALE_FFS_BUILD "' " + Arguments + " -o '" + Path + "'";
  return std::system(Command.c_str()) == 0 ? Path : std::string();
}

// A copy of the module's TE image in a PEIM file of its own name, waiting for the adapter PPI.
std::string WaiterPeim() {
  return PeimFile("Waiter", "6D1E5F0A-3B47-4C1D-9E22-7A0B5C3D8E41", "PUSH 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C END");
}

TEST(RunVolume, AVolumeOfTheModulesFileAndAnotherPeimBootsEachByItsDependencyExpression) {
  const std::string Waiter = WaiterPeim();
  ASSERT_FALSE(Waiter.empty());
  const std::string Volume = FfsBuild("volume --size 0x10000 '" + Waiter + "' '" CORVALE_FFS "'", "Two.fv");
  ASSERT_FALSE(Volume.empty());
  const RUN_OUTPUT Output = RunCommand(Build, "--cpus 2 --volume '" + Volume + "'");
  EXPECT_EQ(Output.Status, 0) << Output.Text;
  EXPECT_NE(Output.Text.find("\nVolume: " + Volume + ", 65536 bytes, at 0xFFFD0000 in flash, right below the harness "
                             "(for --foundation in-place, build it with FfsBuild volume --base 0xFFFD0000)\n"),
            std::string::npos)
      << Output.Text;
  const std::string Harness = Section(Output.Text, "Harness");
  EXPECT_NE(Harness.find("Firmware volume in flash at 0xFFFD0000"), std::string::npos) << Harness;
  const size_t Module = Harness.find("Dispatched \"Corvale\"");
  const size_t Waited = Harness.find("Dispatched \"Waiter\"");
  ASSERT_NE(Module, std::string::npos) << Harness;
  ASSERT_NE(Waited, std::string::npos) << Harness;
  EXPECT_LT(Module, Waited) << "Waiter lies first in the volume but waits for the module's PPI";
  // The module's checks are played: both entry lines, then the module's whole scenario.
  EXPECT_EQ(Section(Output.Text, "Platform UART (COM1, I/O 0x3F8) and fixed UART (I/O 0xC00): the same bytes"),
            Shown(EntryLine + FullTranscript))
      << Output.Text;
  EXPECT_NE(Harness.find("ok   LocatePpi(adapter PPI) = EFI_SUCCESS"), std::string::npos) << Harness;
}

// The integrator's volume in place: rebased with the address ./run gave, it runs where it lies; the same
// volume not rebased is caught, and ./run's line says what to give FfsBuild.
TEST(RunVolume, RebasedForTheAddressRunGivesTheVolumeRunsInPlace) {
  const std::string Loaded = FfsBuild("volume --size 0x20000 '" CORVALE_FFS "'", "Loaded.fv");
  const std::string Rebased =
      FfsBuild("volume --size 0x20000 --base 0xFFFC0000 '" CORVALE_FFS "'", "Rebased.fv");
  ASSERT_FALSE(Loaded.empty());
  ASSERT_FALSE(Rebased.empty());
  const RUN_OUTPUT InPlace = RunCommand(Build, "--cpus 2 --foundation in-place --volume '" + Rebased + "'");
  EXPECT_EQ(InPlace.Status, 0) << InPlace.Text;
  EXPECT_NE(InPlace.Text.find("at 0xFFFC0000 in flash"), std::string::npos) << InPlace.Text;
  EXPECT_EQ(Section(InPlace.Text, "Platform UART (COM1, I/O 0x3F8) and fixed UART (I/O 0xC00): the same bytes"),
            Shown(InPlaceTranscript))
      << InPlace.Text;
  const RUN_OUTPUT NotRebased = RunCommand(Build, "--cpus 1 --foundation in-place --volume '" + Loaded + "'");
  EXPECT_EQ(NotRebased.Status, 1) << NotRebased.Text;
  EXPECT_NE(NotRebased.Text.find("build it with FfsBuild volume --base 0xFFFC0000)"), std::string::npos)
      << NotRebased.Text;
  EXPECT_NE(NotRebased.Text.find("REFUSED: not an IA32 TE image that can run in place: its ImageBase is not the "
                                 "base it has where it lies: it was not rebased for this address\n"),
            std::string::npos)
      << NotRebased.Text;
}

// Without the module the volume's PEIMs are dispatched and the rest of the boot still comes; a volume the
// dispatcher refuses is a failed check.
TEST(RunVolume, AVolumeWithoutTheModuleBootsItsPeimsAndADamagedOneFails) {
  const std::string Other = PeimFile("Other", "2B7C4D1E-8F90-4A1B-9C2D-3E4F5A6B7C8D", "TRUE END");
  ASSERT_FALSE(Other.empty());
  const std::string Volume = FfsBuild("volume --size 0x10000 '" + Other + "'", "Other.fv");
  ASSERT_FALSE(Volume.empty());
  const RUN_OUTPUT Output = RunCommand(Build, "--cpus 2 --volume '" + Volume + "'");
  EXPECT_EQ(Output.Status, 0) << Output.Text;
  const std::string Harness = Section(Output.Text, "Harness");
  EXPECT_NE(Harness.find("Dispatched \"Other\""), std::string::npos) << Harness;
  EXPECT_NE(Harness.find("The volume holds no PEIM named \"Corvale\": the module's checks are not played\n"),
            std::string::npos)
      << Harness;
  EXPECT_NE(Harness.find("ok   permanent memory installed at 0x00800000"), std::string::npos) << Harness;

  const std::filesystem::path Erased = Build.parent_path() / "VolumeFiles" / "Erased.fv";
  std::ofstream(Erased, std::ios::binary) << std::string(0x10000, '\xFF');
  const RUN_OUTPUT Damaged = RunCommand(Build, "--cpus 1 --volume '" + Erased.string() + "'");
  EXPECT_EQ(Damaged.Status, 1) << Damaged.Text;
  EXPECT_NE(Damaged.Text.find("\n  FAIL the firmware volume at 0xFFFD0000, below the harness, is well formed\n"),
            std::string::npos)
      << Damaged.Text;
}

}  // namespace
