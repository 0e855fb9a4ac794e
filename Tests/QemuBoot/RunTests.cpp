// ./run as a user runs it, on build folders of its own: several runs at once on one folder each show
// their own boot, and a boot whose files cannot be written is no pass.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "BootRun.h"
#include "Transcripts.h"

namespace {

using namespace Transcripts;

struct RUN_OUTPUT {
  int Status = -1;
  std::string Text;
};

RUN_OUTPUT RunCommand(const std::filesystem::path &Build, const std::string &Arguments) {
  const std::string Command = "CORVALE_BUILD_DIR='" + Build.string() + "' CORVALE_JOBS=4 '" CORVALE_RUN_SCRIPT "' " +
                              Arguments + " 2>&1";
  RUN_OUTPUT Output;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return Output;
  }
  char Chunk[4096];
  size_t Length;
  while ((Length = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0) {
    Output.Text.append(Chunk, Length);
  }
  const int Status = pclose(Pipe);
  Output.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Output;
}

// The text ./run shows for a transcript: carriage returns dropped, "(nothing)" for an empty one.
std::string Shown(const std::string &Transcript) {
  std::string Text;
  for (char Character : Transcript) {
    if (Character != '\r') {
      Text += Character;
    }
  }
  return Text.empty() ? "(nothing)\n" : Text;
}

// The lines under "===== Title", up to the blank line before the next section or the image line.
std::string Section(const std::string &Text, const std::string &Title) {
  const size_t Start = Text.find("===== " + Title);
  if (Start == std::string::npos) {
    return "(no such section)";
  }
  const size_t Body = Text.find('\n', Start) + 1;
  const size_t End = std::min(Text.find("\n\n===== ", Body), Text.find("\n\nImage: ", Body));
  return Text.substr(Body, End == std::string::npos ? std::string::npos : End + 1 - Body);
}

class Run : public testing::Test {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_SKIP() << "qemu-system-i386 is not installed";
    }
  }
  static std::filesystem::path BuildFolder(const std::string &Name) {
    return std::filesystem::path(CORVALE_RUN_OUTPUT) / "RunBuilds" / Name;
  }
};

struct PARALLEL_RUN {
  const char *Arguments;
  int Processors;
  std::string PlatformUart;
  std::string FixedUart;
};

TEST_F(Run, RunsAtOnceOnOneBuildFolderEachShowTheirOwnBoot) {
  const std::filesystem::path Build = BuildFolder("Parallel");
  std::filesystem::remove_all(Build);
  const std::vector<PARALLEL_RUN> Runs = {
      {"--cpus 1 --debug-config 0x0E", 1, FullTranscript, FullTranscript},
      {"--cpus 2 --debug-config 0x05", 2, WithProviderCalls, ""},
      {"--cpus 3 --debug-config 0x00", 3, "", ""},
      {"--cpus 4 --debug-config none", 4, "", FullTranscript},
  };
  // The first runs find the folder empty and build it together.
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
      EXPECT_EQ(Section(Output.Text, "Platform UART"), Shown(Each.PlatformUart)) << Output.Text;
      EXPECT_EQ(Section(Output.Text, "Fixed UART"), Shown(Each.FixedUart)) << Output.Text;
      const std::string Harness = Section(Output.Text, "Harness");
      EXPECT_NE(Harness.find("\nProcessors: " + std::to_string(Each.Processors) + "\n"), std::string::npos) << Harness;
      EXPECT_NE(Harness.find("\nRESULT: PASS\n"), std::string::npos) << Harness;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(Build / "boot")) << "each run removes its boot's files";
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

// A batch gdb session through ./run --gdb-script: gdb starts stopped at CorvaleEntryPoint with the module's
// symbols where the harness loaded it, stops on DebugPrint's first line during the entry, shows the format,
// unwinds from the module into the harness that dispatched it (from DebugPrint, and from the port write of
// its message, through the serial sinks), goes up from the engine to DebugPrint's frame and lists its
// locals, and lets the boot finish.
TEST_F(Run, AGdbScriptStopsInDebugPrintDuringTheEntryAndSeesItsFormatAndCallers) {
  if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gdb is not installed (./test installs it)";
  }
  const int DebugPrintLine = LineHolding("Library/BaseDebugLibSerialPort/DebugLib.cpp", "ASSERT(Format != ((void *) 0));");
  const int EntryCallLine = LineHolding("Ppi/Corvale/Corvale.cpp", "DebugPrint(DEBUG_INFO, \"[CORVALE] %a ENTRY\\n\"");
  ASSERT_GT(DebugPrintLine, 0);
  ASSERT_GT(EntryCallLine, 0);
  const std::filesystem::path Build = BuildFolder("Gdb");  // kept: later runs build only what changed
  std::filesystem::create_directories(Build);
  const std::filesystem::path Script = Build / "session-commands.gdb";
  std::ofstream(Script) << "break DebugLib.cpp:" << DebugPrintLine << "\n"
                        << "continue\n"
                        << "print Format\n"
                        << "backtrace\n"
                        << "delete\n"
                        << "break FormatToBuffer\n"
                        << "continue\n"
                        << "print/x (unsigned int) Buffer\n"
                        << "up\n"
                        << "info locals\n"
                        << "delete\n"
                        << "break PlatformIoWrite8\n"
                        << "continue\n"
                        << "backtrace\n"
                        << "delete\n"
                        << "continue\n";
  const RUN_OUTPUT Output = RunCommand(Build, "--cpus 1 --gdb-script '" + Script.string() + "'");
  const std::string &Text = Output.Text;
  EXPECT_NE(Text.find("\nBreakpoint 2, CorvaleEntryPoint ("), std::string::npos) << Text;
  const std::string Line = std::to_string(DebugPrintLine);
  EXPECT_TRUE(std::regex_search(Text, std::regex("\nBreakpoint 3, DebugPrint \\(ErrorLevel=64, Format=0x[0-9a-f]+( <[^>\\n]*>)? "
                                                 "\"\\[CORVALE\\] %a ENTRY\\\\n\"\\) at [^\n]*/DebugLib.cpp:" + Line +
                                                 "\n")))
      << Text;
  EXPECT_TRUE(std::regex_search(Text, std::regex("\n\\$1 = \\(const CHAR8 \\*\\) 0x[0-9a-f]+( <[^>\\n]*>)? "
                                                 "\"\\[CORVALE\\] %a ENTRY\\\\n\"\n")))
      << Text;
  // The backtrace: DebugPrint, the module's entry that called it, the harness's dispatch that called that.
  EXPECT_TRUE(std::regex_search(Text, std::regex("\n#0  DebugPrint \\([^\n]*\\) at [^\n]*/DebugLib.cpp:" + Line +
                                                 "\n#1  0x[0-9a-f]+ in CorvaleEntryPoint \\([^\n]*\\) at [^\n]*/Corvale.cpp:" +
                                                 std::to_string(EntryCallLine) +
                                                 "\n#2  0x[0-9a-f]+ in PeiFoundationDispatch \\(")))
      << Text;
  // The engine's call from DebugPrint, one frame up: DebugPrint at the line of that call, and its locals.
  // (Its stack slots read there as gdb reads a frameless frame after a push: see README, "Debugging".)
  EXPECT_TRUE(std::regex_search(Text, std::regex("\n\\$2 = 0x[0-9a-f]+\n#1  0x[0-9a-f]+ in DebugPrint \\([^\n]*\\) at "
                                                 "[^\n]*/DebugLib.cpp:[0-9]+\n[0-9]+\t  FormatToBuffer\\(")))
      << Text;
  EXPECT_NE(Text.find("\nBuffer = "), std::string::npos) << Text;
  // From the port write of that message's output, through the serial sinks, back to the dispatch.
  const size_t Write = Text.find("\n#0  PlatformIoWrite8 (");
  ASSERT_NE(Write, std::string::npos) << Text;
  const size_t Dispatch = Text.find(" in PeiFoundationDispatch (", Write);
  ASSERT_NE(Dispatch, std::string::npos) << Text;
  const std::string Unwound = Text.substr(Write, Dispatch - Write);
  EXPECT_NE(Unwound.find(" in DebugPrint ("), std::string::npos) << Unwound;
  EXPECT_NE(Unwound.find(" in CorvaleEntryPoint ("), std::string::npos) << Unwound;
  EXPECT_EQ(Unwound.find(" in ?? ("), std::string::npos) << Unwound;
  // The script let the boot go on: it ends with the harness's verdict.
  EXPECT_EQ(Output.Status, 0) << Text;
  EXPECT_NE(Text.find("Every check passed."), std::string::npos) << Text;
}

}  // namespace
