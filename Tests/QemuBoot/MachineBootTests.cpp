// The boot on the machines and processors that platforms have: both of QEMU's PC chipsets (pc, i440FX, and
// q35), processor models from the Pentium III to today's, and from one processor to the 255 that QEMU starts
// without x2APIC, every application processor's MM7 checked; the same boot printing the same text; and a
// processor on which the harness's own fault report faults (the 486, isapc's processor: no CMOV).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "BootRun.h"
#include "ProcessorLines.h"
#include "Transcripts.h"

namespace {

using namespace Transcripts;

struct MACHINE_CASE {
  const char *Name;
  const char *Machine;
  const char *CpuModel;  // empty: the machine's own
  int Processors;
};

void PrintTo(const MACHINE_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

BOOT_SETTINGS On(const MACHINE_CASE &Case) {
  BOOT_SETTINGS Settings;
  Settings.Name = std::string("Machine") + Case.Name;
  Settings.Machine = Case.Machine;
  Settings.CpuModel = Case.CpuModel;
  Settings.Processors = Case.Processors;
  Settings.DebugConfiguration = 0x0E;
  return Settings;
}

class QemuBootMachine : public testing::TestWithParam<MACHINE_CASE> {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
  }
};

TEST_P(QemuBootMachine, PassesWithEveryProcessorsMm7Checked) {
  const MACHINE_CASE &Case = GetParam();
  const BOOT_RESULT Result = Boot(On(Case));
  EXPECT_EQ(Result.Verdict, 0) << Result.Report;
  EXPECT_EQ(Result.PlatformUart, FullTranscript);
  EXPECT_EQ(Result.FixedUart, FullTranscript);
  EXPECT_NE(Result.Report.find("\nProcessors: " + std::to_string(Case.Processors) + "\n"), std::string::npos)
      << Result.Report;
  if (Case.Processors > 1) {
    EXPECT_EQ(EveryApplicationProcessorChecked(Result.Report, Case.Processors), "") << Result.Report;
  } else {
    EXPECT_NE(Result.Report.find("ok   StartupAllAPs without application processors = EFI_NOT_STARTED"),
              std::string::npos)
        << Result.Report;
  }
}

// Models that TCG emulates whole (no warnings), each with MMX; the largest counts on the default models.
INSTANTIATE_TEST_SUITE_P(
    Matrix, QemuBootMachine,
    testing::Values(MACHINE_CASE{"PcPentium3OneProcessor", "pc", "pentium3", 1},
                    MACHINE_CASE{"PcAthlonThreeProcessors", "pc", "athlon", 3},
                    MACHINE_CASE{"PcMaxSixteenProcessors", "pc", "max", 16},
                    MACHINE_CASE{"Pc255Processors", "pc", "", 255},
                    MACHINE_CASE{"Q35Qemu32TwoProcessors", "q35", "qemu32", 2},
                    MACHINE_CASE{"Q35CoreDuoEightProcessors", "q35", "coreduo", 8},
                    MACHINE_CASE{"Q35N270SixtyFourProcessors", "q35", "n270", 64},
                    MACHINE_CASE{"Q35With128Processors", "q35", "", 128},
                    MACHINE_CASE{"Q35With255Processors", "q35", "", 255}),
    [](const testing::TestParamInfo<MACHINE_CASE> &Info) { return std::string(Info.param.Name); });

// The application processors start in an order of their own each time; the report goes by APIC ID.
TEST(QemuBootRepeated, TheSameBootPrintsTheSameText) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  BOOT_RESULT First;
  for (int Run = 0; Run < 4; ++Run) {
    SCOPED_TRACE("boot " + std::to_string(Run + 1));
    BOOT_SETTINGS Settings = On(MACHINE_CASE{"", "pc", "", 16});
    Settings.Name = "Repeated" + std::to_string(Run);
    const BOOT_RESULT Result = Boot(Settings);
    EXPECT_EQ(Result.Verdict, 0) << Result.Report;
    if (Run == 0) {
      First = Result;
      continue;
    }
    EXPECT_EQ(Result.Report, First.Report);
    EXPECT_EQ(Result.PlatformUart, First.PlatformUart);
    EXPECT_EQ(Result.FixedUart, First.FixedUart);
  }
}

// The 486 has no CMOV, which the harness's compiled code uses: the harness faults early, and its fault
// report faults at its first number. One line says so, with both places, which the boot's symbolising
// names; then the boot ends without a verdict (it used to print "EXCEPTION: vector " without end).
TEST(QemuBootFault, AFaultInsideTheFaultReportEndsTheBootWithOneLine) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  const BOOT_RESULT Result = Boot(On(MACHINE_CASE{"FaultInsideTheFaultReport", "pc", "486", 1}));
  EXPECT_EQ(Result.Verdict, 2) << Result.Report;
  EXPECT_LT(Result.Report.size(), 2048u) << Result.Report;
  const std::regex Line(
      "\nEXCEPTION inside the harness's fault report: vector 6 at harness 0x[0-9A-F]{8}, while it reported vector 6 "
      "at harness 0x[0-9A-F]{8}; the boot ends here, without a verdict\n");
  const auto Lines = std::distance(std::sregex_iterator(Result.Report.begin(), Result.Report.end(), Line),
                                   std::sregex_iterator());
  EXPECT_EQ(Lines, 1) << Result.Report;
  EXPECT_TRUE(std::regex_search(Result.Report,
                                std::regex("\n== The fault's places, symbolised ==\n"
                                           "  EIP harness 0x[0-9A-F]{8}: [A-Za-z]+ \\(Harness/[A-Za-z]+\\.cpp:[0-9]+\\)\n"
                                           "  EIP harness 0x[0-9A-F]{8}: [A-Za-z]+ \\(Harness/[A-Za-z]+\\.cpp:[0-9]+\\)\n")))
      << Result.Report;
  EXPECT_EQ(Result.Report.find("RESULT:"), std::string::npos) << Result.Report;
}

}  // namespace
