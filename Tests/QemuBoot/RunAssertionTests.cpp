// ./run --mp-fails: an MP services PPI that answers the module's broadcast with a device error after
// running it breaks the module's status check, and the module writes an assertion report. What follows is
// what --halt-config asks: the boot goes on (no halt), or the module halts after its report and the harness
// detects the halt and reports it as what the byte asked, ending the boot with its verdict.
#include <gtest/gtest.h>

#include <string>

#include "AssertionReports.h"
#include "RunSupport.h"
#include "Transcripts.h"

namespace {

using namespace Transcripts;

// What ./run shows of a transcript, its line ends as the UART sent them, each report's line as LINE.
std::string Reports(const std::string &Shown) {
  std::string Sent;
  for (char Character : Shown) {
    Sent += Character == '\n' ? std::string("\r\n") : std::string(1, Character);
  }
  return WithLineNumbersAs(Sent, "LINE");
}

const std::string StatusReport =
    "\r\nASSERT_EFI_ERROR (Status = Device Error)\r\n"
    "ASSERT [Corvale] SysHostPointerLibMm7.cpp(LINE): !(((INTN)(RETURN_STATUS)(Status)) < 0)\r\n";

TEST(RunAssertion, TheHaltByteDecidesWhetherTheBootGoesOnAfterTheReport) {
  const std::string Title = "Platform UART (COM1, I/O 0x3F8) and fixed UART (I/O 0xC00): the same bytes";
  const RUN_OUTPUT GoesOn = RunCommand(RunFolder("Scenarios"), "--cpus 2 --mp-fails");
  EXPECT_EQ(GoesOn.Status, 0) << GoesOn.Text;
  EXPECT_EQ(Reports(Section(GoesOn.Text, Title)), FullTranscript + StatusReport) << GoesOn.Text;
  const std::string GoesOnReport = Section(GoesOn.Text, "Harness");
  EXPECT_NE(GoesOnReport.find("\n  ok   StartupAllAPs = EFI_DEVICE_ERROR, ran on 1 application processors\n"),
            std::string::npos)
      << GoesOnReport;
  EXPECT_NE(GoesOnReport.find("\n  ok   the module went on after its assertion report, as port 0xC8A's byte asks\n"),
            std::string::npos)
      << GoesOnReport;
  EXPECT_EQ(GoesOnReport.find("== The module halted =="), std::string::npos) << GoesOnReport;

  const RUN_OUTPUT Halts = RunCommand(RunFolder("Scenarios"), "--cpus 2 --mp-fails --halt-config 0x40");
  EXPECT_EQ(Halts.Status, 0) << Halts.Text;
  // The report is the last the module wrote: it halted right after it, in the permanent-memory notification.
  EXPECT_EQ(Reports(Section(Halts.Text, Title)),
            EntryLine + WithProviderCalls + MigrationLines + SyncLine + StatusReport)
      << Halts.Text;
  const std::string HaltsReport = Section(Halts.Text, "Harness");
  EXPECT_NE(HaltsReport.find("\n== The module halted ==\nThe boot processor spins at Corvale.te+0x"), std::string::npos)
      << HaltsReport;
  EXPECT_NE(HaltsReport.find("\n  ok   the module halted after its assertion report, as port 0xC8A's byte 0x40 asks\n"),
            std::string::npos)
      << HaltsReport;
  EXPECT_NE(Halts.Text.find("\nEvery check passed.\n"), std::string::npos) << Halts.Text;
}

}  // namespace
