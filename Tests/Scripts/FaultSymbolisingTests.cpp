// Harness/SymboliseFault.sh reads the offset beside a debug file (DEBUG_FILE.offset) by the rule that ./run
// checks --peim-debug with: a 0x number with digits of either case. A place in an image whose offset is
// well-formed is looked up in its debug file; one whose offset file is missing or malformed says so.
#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct OFFSET_CASE {
  const char *Name;
  const char *OffsetFile;  // what DEBUG_FILE.offset holds; nullptr: there is none
  bool Read;
};

class FaultSymbolising : public testing::TestWithParam<OFFSET_CASE> {};

TEST_P(FaultSymbolising, ReadsTheDebugFilesOffsetByTheOptionsRule) {
  const OFFSET_CASE &Case = GetParam();
  const std::filesystem::path Scratch = std::filesystem::path(CORVALE_SCRATCH) / "Symbolise" / Case.Name;
  std::filesystem::remove_all(Scratch);
  std::filesystem::create_directories(Scratch);
  const std::filesystem::path Report = Scratch / "harness.txt";
  std::ofstream(Report) << "EXCEPTION: vector 6, invalid opcode (#UD)\n  at EIP: Peim.te+0x200\n";
  // Not a debug file llvm-symbolizer can read: a place whose offset was read is looked up and not found.
  const std::filesystem::path Debug = Scratch / "Peim.debug";
  std::ofstream(Debug) << "not a PE32\n";
  if (Case.OffsetFile != nullptr) {
    std::ofstream(Scratch / "Peim.debug.offset") << Case.OffsetFile;
  }
  const SHELL_OUTPUT Output = RunShell(SingleQuoted(CORVALE_SOURCE_DIR "/Harness/SymboliseFault.sh") + " " +
                                       SingleQuoted(Report.string()) + " /dev/null Peim.te=" +
                                       SingleQuoted(Debug.string()) + " 2>&1");
  ASSERT_EQ(Output.Status, 0) << Output.Text;
  std::ifstream File(Report);
  const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  const std::string Said = Case.Read ? "  EIP Peim.te+0x200: no function known there\n"
                                     : "  EIP Peim.te+0x200: no offset of " + Debug.string() + " beside it (" +
                                           Debug.string() + ".offset)\n";
  EXPECT_NE(Text.find("== The fault's places, symbolised ==\n" + Said), std::string::npos) << Text;
}

INSTANTIATE_TEST_SUITE_P(Offsets, FaultSymbolising,
                         testing::Values(OFFSET_CASE{"LowerCaseDigits", "0x1a0\n", true},
                                         OFFSET_CASE{"UpperCaseDigits", "0x1A0\n", true},
                                         OFFSET_CASE{"NoPrefix", "1a0\n", false},
                                         OFFSET_CASE{"Empty", "", false},
                                         OFFSET_CASE{"Missing", nullptr, false}),
                         [](const testing::TestParamInfo<OFFSET_CASE> &Info) { return Info.param.Name; });

}  // namespace
