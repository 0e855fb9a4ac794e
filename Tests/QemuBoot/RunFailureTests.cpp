// What ./run shows when something fails, on copies of the repository with a fault planted: a boot whose
// checks fail ends with the harness's summary of them and keeps its files; a build that fails shows the end
// of its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "BootRun.h"
#include "RunSupport.h"

namespace {

// Text as a regular expression that matches just that text.
std::string Literal(const std::string &Text) {
  std::string Pattern;
  for (char Character : Text) {
    if (std::string("\\^$.|?*+()[]{}").find(Character) != std::string::npos) {
      Pattern += '\\';
    }
    Pattern += Character;
  }
  return Pattern;
}

class RunFailure : public testing::Test {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
  }
};

// ClearFieldsUnsupported clearing one byte too many: the byte after the parameter block, the low byte of
// the PPI's first service address. Only the check of the whole PPI sees it.
TEST_F(RunFailure, AServiceThatWritesPastTheParameterBlockFailsTheBoot) {
  const std::string Find = "PARAMETER_BLOCK_CLEARED_FIELD_2], 0, sizeof(UINT64));";
  const std::filesystem::path Script = PlantedTree("PpiFault", "Ppi/Corvale/Corvale.cpp", Find,
                                                   "PARAMETER_BLOCK_CLEARED_FIELD_2], 0, sizeof(UINT64) + 1);");
  ASSERT_FALSE(Script.empty()) << "Corvale.cpp no longer holds: " << Find;
  const RUN_OUTPUT Output = RunCommand(RunFolder("PpiFaultBuild"), "--cpus 1", Script.string());
  const std::string &Text = Output.Text;
  EXPECT_EQ(Output.Status, 1) << Text;
  const std::string Failed =
      Literal("Consumer of the adapter PPI:\n"
              "  FAIL the whole adapter PPI (head, block, service addresses) is as expected after ClearFieldsUnsupported:\n"
              "         PPI byte 96 (ClearFieldsUnsupported's address, byte 0): expected 0x") +
      "[0-9A-F]{2}, seen 0x00\n";
  // The harness's report ends with the summary, and ./run ends with the same lines.
  EXPECT_TRUE(std::regex_search(Section(Text, "Harness"), std::regex("\n== Failed checks ==\n" + Failed +
                                                                     "Checks: [0-9]+, failed: 1\nRESULT: FAIL\n$")))
      << Text;
  std::smatch Kept;
  EXPECT_TRUE(std::regex_search(Text, Kept, std::regex("\nSome checks FAILED:\n" + Failed +
                                                       "The boot's files are kept in ([^ \n]+) ")))
      << Text;
  if (Kept.size() > 1) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Kept[1].str()) / "harness.txt")) << Kept[1].str();
  }
  // Every other check of the consumer's part still passes.
  EXPECT_NE(Text.find("  ok   it cleared block bytes 16-23 and 80-87 and nothing else\n"), std::string::npos) << Text;
}

// A harness that never ends its boot (a loop planted before permanent memory): the boot ends at the time
// limit, and the last line says so and where each processor was, named from the harness's symbols.
TEST_F(RunFailure, ABootThatHangsEndsAtTheTimeLimitSayingWhereEachProcessorWas) {
  const std::string Find = "  Print(\"\\n== Permanent memory ==\\n\");\n  const UINT32 BroadcastsBefore";
  const std::filesystem::path Script =
      PlantedTree("Hang", "Harness/Scenario.cpp", Find, "  for (;;) {\n    asm volatile(\"pause\");\n  }\n" + Find);
  ASSERT_FALSE(Script.empty()) << "Scenario.cpp no longer holds: " << Find;
  const RUN_OUTPUT Output = RunCommand(RunFolder("HangBuild"), "--cpus 2 --timeout 5", Script.string());
  const std::string &Text = Output.Text;
  EXPECT_EQ(Output.Status, 2) << Text;
  EXPECT_TRUE(std::regex_search(Text, std::regex("\nNo verdict: the boot did not finish within 5 s; processor 0 at "
                                                 "0x[0-9A-F]{8} \\(harness: RunScenario\\); processor 1 at "
                                                 "0x[0-9A-F]{8}[^;\n]*\\.\nThe boot's files are kept in ")))
      << Text;
}

// A build that fails: one line a stage, the end of the build's log with the compiler's error, no boot.
TEST_F(RunFailure, ABuildThatFailsShowsTheEndOfItsLog) {
  const std::string Find = "  mPeiServices = PeiServices;\n";
  const std::filesystem::path Script =
      PlantedTree("BuildFails", "Ppi/Corvale/Corvale.cpp", Find, "  mPeiServices = PeiServices\n");
  ASSERT_FALSE(Script.empty()) << "Corvale.cpp no longer holds: " << Find;
  const std::filesystem::path Build = RunFolder("BuildFailsBuild");
  std::filesystem::remove_all(Build);  // a build from scratch, whose other jobs go on after the error
  const RUN_OUTPUT Output = RunCommand(Build, "--cpus 1", Script.string());
  const std::string &Text = Output.Text;
  EXPECT_EQ(Output.Status, 2) << Text;
  const std::string Log = (Build / "run-build.log").string();
  EXPECT_NE(Text.find("Configuring " + Build.string() + " (log: " + Log + ") ... done\n"), std::string::npos) << Text;
  const size_t Failed = Text.find("\nBuilding the image, the harness and the flash image ... FAILED\n----- the errors in " + Log);
  ASSERT_NE(Failed, std::string::npos) << Text;
  EXPECT_TRUE(std::regex_search(Text.substr(Failed), std::regex("Corvale.cpp:[0-9]+:[0-9]+: error: expected ';'"))) << Text;
  EXPECT_NE(Text.find("\n----- the end of " + Log + " -----\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\n----- ./run: the build failed; the full log is " + Log + " -----\n"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("\nBoot: "), std::string::npos) << Text;
}

}  // namespace
