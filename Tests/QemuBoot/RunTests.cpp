// ./run as a user runs it, on build folders of its own: several runs at once on one folder each show
// their own boot, and a boot whose files cannot be written is no pass.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "BootRun.h"
#include "RunSupport.h"
#include "Transcripts.h"

namespace {

using namespace Transcripts;

class Run : public testing::Test {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
  }
  static std::filesystem::path BuildFolder(const std::string &Name) { return RunFolder(Name); }
};

struct PARALLEL_RUN {
  const char *Arguments;
  int Processors;
  std::string PlatformUart;
  std::string FixedUart;
  const char *Configuration;  // what ./run says the bytes mean
};

TEST_F(Run, RunsAtOnceOnOneBuildFolderEachShowTheirOwnBoot) {
  const std::filesystem::path Build = BuildFolder("Parallel");
  std::filesystem::remove_all(Build);
  const std::vector<PARALLEL_RUN> Runs = {
      {"--cpus 1 --debug-config 0x0E", 1, FullTranscript, FullTranscript,
       "0xC8B reads 0x0E: level setting 2, errors, warnings and informational (mask 0x80000042), to both UARTs; "
       "0xC8A reads 0xFF: no halt after an assertion report (bit 7 set)"},
      {"--cpus 2 --debug-config 0x05", 2, WithProviderCalls, "",
       "0xC8B reads 0x05: level setting 1, errors and warnings (mask 0x80000002), to the platform UART only; "},
      {"--cpus 3 --debug-config 0x00 --halt-config 0x3F", 3, "", "",
       "0xC8B reads 0x00: level setting 0, none (mask 0), to neither UART (bits 2 and 3 clear: nothing is written); "
       "0xC8A reads 0x3F: no halt after an assertion report (bit 6 clear)"},
      {"--cpus 4 --debug-config none", 4, "", FullTranscript,
       "0xC8B reads 0xFF, bit 7 set: taken as 0x0B: level setting 3, every category (mask 0x800355CF), to the fixed "
       "UART only; "},
      {"--cpus 8 --machine q35", 8, FullTranscript, FullTranscript,
       "0xC8B reads 0x0E: level setting 2, errors, warnings and informational (mask 0x80000042), to both UARTs; "},
  };
  // The first runs find the folder empty and build it together. Each round's text is the first's: the same
  // boot prints the same text.
  std::vector<std::string> FirstRound(Runs.size());
  for (int Round = 0; Round < 3; ++Round) {
    std::vector<std::future<RUN_OUTPUT>> Started;
    for (const PARALLEL_RUN &Each : Runs) {
      Started.push_back(std::async(std::launch::async, [&Build, &Each] { return RunCommand(Build, Each.Arguments); }));
    }
    for (size_t Index = 0; Index < Runs.size(); ++Index) {
      const PARALLEL_RUN &Each = Runs[Index];
      SCOPED_TRACE(std::string("round ") + std::to_string(Round) + ": ./run " + Each.Arguments);
      const RUN_OUTPUT Output = Started[Index].get();
      EXPECT_EQ(Output.Status, 0) << Output.Text;
      EXPECT_NE(Output.Text.find("Every check passed."), std::string::npos) << Output.Text;
      EXPECT_NE(Output.Text.find(std::string("\nConfiguration bytes, as the module reads them: ") + Each.Configuration),
                std::string::npos)
          << Output.Text;
      // The build shows one line a stage, its compiler lines only in its log.
      const std::string BeforeBoot = Output.Text.substr(0, Output.Text.find("\nBoot: "));
      EXPECT_NE(BeforeBoot.find("Building the image, the harness and the flash image ... done\n"), std::string::npos)
          << Output.Text;
      EXPECT_FALSE(std::regex_search(BeforeBoot, std::regex("(^|\n)\\[ *[0-9]+%\\]"))) << Output.Text;
      // Both UARTs' transcripts, shown once when they are the same bytes.
      if (!Each.PlatformUart.empty() && Each.PlatformUart == Each.FixedUart) {
        EXPECT_EQ(Section(Output.Text, "Platform UART (COM1, I/O 0x3F8) and fixed UART (I/O 0xC00): the same bytes"),
                  Shown(Each.PlatformUart))
            << Output.Text;
        EXPECT_EQ(Section(Output.Text, "Fixed UART"), "(no such section)") << Output.Text;
      } else {
        EXPECT_EQ(Section(Output.Text, "Platform UART (COM1, I/O 0x3F8) ====="), Shown(Each.PlatformUart)) << Output.Text;
        EXPECT_EQ(Section(Output.Text, "Fixed UART"), Shown(Each.FixedUart)) << Output.Text;
      }
      const std::string Harness = Section(Output.Text, "Harness");
      EXPECT_NE(Harness.find("\nProcessors: " + std::to_string(Each.Processors) + "\n"), std::string::npos) << Harness;
      EXPECT_NE(Harness.find("\nRESULT: PASS\n"), std::string::npos) << Harness;
      const std::string Machine = Each.Arguments == std::string("--cpus 8 --machine q35") ? "machine q35, " : "";
      EXPECT_NE(Output.Text.find("\nBoot: " + Machine + "processors " + std::to_string(Each.Processors) + ", "),
                std::string::npos)
          << Output.Text;
      if (Round == 0) {
        FirstRound[Index] = Output.Text;
      } else {
        EXPECT_EQ(Output.Text, FirstRound[Index]);
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(Build / "boot")) << "each run removes its boot's files";
}

// The verdict is in colour on a terminal (script(1) gives ./run one) and plain text in a pipe.
TEST_F(Run, ColourOnlyOnATerminal) {
  const std::filesystem::path Build = BuildFolder("Colour");
  std::filesystem::create_directories(Build);
  const RUN_OUTPUT Piped = RunCommand(Build, "--cpus 1");
  EXPECT_EQ(Piped.Status, 0) << Piped.Text;
  EXPECT_NE(Piped.Text.find("\nEvery check passed.\n"), std::string::npos) << Piped.Text;
  EXPECT_EQ(Piped.Text.find('\x1b'), std::string::npos) << Piped.Text;
  const std::string Command = "CORVALE_BUILD_DIR='" + Build.string() + "' CORVALE_JOBS=4 script -qefc \"'" CORVALE_RUN_SCRIPT
                              "' --cpus 1\" /dev/null </dev/null 2>&1";
  const SHELL_OUTPUT OnTerminal = RunShell(Command);
  EXPECT_EQ(OnTerminal.Status, 0) << OnTerminal.Text;
  EXPECT_NE(OnTerminal.Text.find("\x1b[1;32mEvery check passed.\x1b[0m"), std::string::npos) << OnTerminal.Text;
}

TEST_F(Run, ABootWhoseFilesCannotBeWrittenIsNoPass) {
  const std::filesystem::path Build = BuildFolder("BootIsAFile");
  std::filesystem::remove_all(Build);
  std::filesystem::create_directories(Build);
  std::ofstream(Build / "boot") << "a file where the boot's folder would go\n";
  const RUN_OUTPUT Output = RunCommand(Build, "--cpus 1");
  EXPECT_EQ(Output.Status, 2) << Output.Text;
  EXPECT_EQ(Output.Text.find("Every check passed."), std::string::npos) << Output.Text;
}

}  // namespace
