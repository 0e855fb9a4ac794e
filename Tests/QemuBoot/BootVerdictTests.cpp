// BootQemu.sh's verdict comes from the harness's own report; QEMU's exit status only has to agree with it.
// QEMU exits 1 both when the harness passed (debug-exit with 0) and when it could not start at all.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BootRun.h"

namespace {

const std::filesystem::path Scratch = std::filesystem::path(CORVALE_BOOT_OUTPUT) / "Verdicts";

int RunBootScript(const std::string &Environment, const std::filesystem::path &Out, int Seconds = 40,
                  const std::string &Extra = "") {
  const std::string Command = Environment + " '" CORVALE_BOOT_SCRIPT "' --flash '" CORVALE_FLASH_IMAGE
                              "' --out '" + Out.string() +
                              "' --ports '" CORVALE_BOOT_PORTS "' --cpus 1 --timeout " + std::to_string(Seconds) + " " + Extra + " >/dev/null 2>&1";
  const int Status = std::system(Command.c_str());
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// A stand-in for qemu-system-i386 that writes Report into the harness's report file and exits with Status.
struct FAKE_QEMU_CASE {
  const char *Name;
  const char *Report;  // the text the harness would have written; null: no report at all
  int Status;
  int Verdict;
  const char *Ending = "";  // without a verdict: what no-verdict.txt says ended the boot (OUT: the output folder)
  const char *Errors = "";  // what QEMU writes on its standard error
  bool Hangs = false;       // QEMU runs on past the time limit, without a monitor that answers
  const char *Extra = "";   // more arguments of the boot script
};

void PrintTo(const FAKE_QEMU_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

class BootVerdict : public testing::TestWithParam<FAKE_QEMU_CASE> {};

TEST_P(BootVerdict, ComesFromTheHarnessReport) {
  const FAKE_QEMU_CASE &Case = GetParam();
  const std::filesystem::path Bin = Scratch / Case.Name / "bin";
  const std::filesystem::path Out = Scratch / Case.Name / "out";
  std::filesystem::remove_all(Scratch / Case.Name);
  std::filesystem::create_directories(Bin);
  {
    std::ofstream Fake(Bin / "qemu-system-i386");
    Fake << "#!/bin/sh\n";
    if (*Case.Errors != '\0') {
      Fake << "echo '" << Case.Errors << "' >&2\n";
    }
    if (Case.Report != nullptr) {
      Fake << "for argument in \"$@\"; do\n"
              "  case \"$argument\" in file,id=report,path=*) printf '" << Case.Report
           << "' >\"${argument#file,id=report,path=}\" ;; esac\n"
              "done\n";
    }
    Fake << (Case.Hangs ? "exec sleep 60\n" : "exit " + std::to_string(Case.Status) + "\n");
  }
  std::filesystem::permissions(Bin / "qemu-system-i386", std::filesystem::perms::owner_all);
  EXPECT_EQ(RunBootScript("PATH='" + Bin.string() + "':\"$PATH\"", Out, Case.Hangs ? 1 : 40, Case.Extra), Case.Verdict);
  std::ifstream Ending(Out / "no-verdict.txt");
  std::string Said;
  std::getline(Ending, Said);
  std::string Expected = Case.Ending;
  if (const size_t At = Expected.find("OUT"); At != std::string::npos) {
    Expected.replace(At, 3, Out.string());
  }
  EXPECT_EQ(Said, Expected) << "what ended the boot, for ./run's last line";
}

INSTANTIATE_TEST_SUITE_P(
    FakeQemu, BootVerdict,
    testing::Values(FAKE_QEMU_CASE{"Passed", "Checks: 3, failed: 0\\nRESULT: PASS\\n", 1, 0},
                    FAKE_QEMU_CASE{"Failed", "Checks: 3, failed: 1\\nRESULT: FAIL\\n", 3, 1},
                    // QEMU could not start: status 1 and nothing from the harness.
                    FAKE_QEMU_CASE{"NeverStarted", nullptr, 1, 2,
                                   "QEMU did not start: qemu-system-i386: could not load PC BIOS flash.bin",
                                   "qemu-system-i386: could not load PC BIOS flash.bin"},
                    FAKE_QEMU_CASE{"EndedSilently", nullptr, 1, 2,
                                   "QEMU ended with status 1, the harness with no verdict (the last line of "
                                   "OUT/harness.txt: nothing)"},
                    FAKE_QEMU_CASE{"ReportCutShort", "Corvale boot harness\\n", 1, 2,
                                   "QEMU ended with status 1, the harness with no verdict (the last line of "
                                   "OUT/harness.txt: Corvale boot harness)"},
                    FAKE_QEMU_CASE{"PassWithTheFailureStatus", "RESULT: PASS\\n", 3, 2,
                                   "QEMU ended with status 3, the harness with no verdict (the last line of "
                                   "OUT/harness.txt: RESULT: PASS)"},
                    FAKE_QEMU_CASE{"FailWithThePassStatus", "RESULT: FAIL\\n", 1, 2,
                                   "QEMU ended with status 1, the harness with no verdict (the last line of "
                                   "OUT/harness.txt: RESULT: FAIL)"},
                    FAKE_QEMU_CASE{"VerdictNotLast", "RESULT: PASS\\nEXCEPTION: vector 6\\n", 1, 2,
                                   "the processor faulted (see OUT/harness.txt): vector 6"},
                    FAKE_QEMU_CASE{"Faulted",
                                   "EXCEPTION: vector 13, general protection (#GP), error code 0x0, EIP "
                                   "0x00301234, on the processor with APIC ID 0\\n",
                                   5, 2,
                                   "the processor faulted (see OUT/harness.txt): vector 13, general protection "
                                   "(#GP), error code 0x0, EIP 0x00301234, on the processor with APIC ID 0"},
                    FAKE_QEMU_CASE{"GdbPortTaken", nullptr, 1, 2,
                                   "the gdb port 127.0.0.1:4321 is taken: QEMU's gdb stub could not listen there",
                                   "qemu-system-i386: -gdb tcp:127.0.0.1:4321: Failed to find an available port: "
                                   "Address already in use",
                                   false, "--gdb-port 4321"},
                    FAKE_QEMU_CASE{"TimedOutWithoutAnswer", "Corvale boot harness\\n", 0, 2,
                                   "the boot did not finish within 1 s; QEMU did not say where the processors were",
                                   "", true}),
    [](const testing::TestParamInfo<FAKE_QEMU_CASE> &Info) { return std::string(Info.param.Name); });

// The real QEMU, unable to open its transcript files: no verdict.
TEST(BootVerdictRealQemu, AnOutputFolderThatCannotBeMadeGivesNoVerdict) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  std::filesystem::create_directories(Scratch);
  const std::filesystem::path File = Scratch / "AFile";
  std::ofstream(File) << "not a folder\n";
  EXPECT_EQ(RunBootScript("", File / "out"), 2);
}

// The real QEMU, unable to start with a processor model it does not know: no verdict, and what ended the
// boot is QEMU's own first error line.
TEST(BootVerdictRealQemu, AQemuThatCannotStartSaysWhy) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  const std::filesystem::path Out = Scratch / "CannotStart";
  std::filesystem::remove_all(Out);
  EXPECT_EQ(RunBootScript("", Out, 40, "--cpu-model nosuchmodel"), 2);
  std::ifstream Ending(Out / "no-verdict.txt");
  std::string Said;
  std::getline(Ending, Said);
  EXPECT_EQ(Said, "QEMU did not start: qemu-system-i386: unable to find CPU model 'nosuchmodel'");
}

}  // namespace
