// Assertion reports and the checks built on them: the report line, its routing by the configuration byte
// without a level test, and the halt that the assertion halt byte on port 0xC8A asks for.
#include "DebugOutputFixture.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// The tests run DebugAssert, the checking macros and CpuDeadLoop on the fixture's simulated
// machine and judge them by the port log, the captured UART text and the pause count. A report
// reads port 0xC8B once to choose its sinks and is written whole before port 0xC8A can send it
// into the dead loop. Tests that set neither port rely on unassigned ports reading 0xFF, which
// routes text to the fixed UART alone and does not halt. Expected lines end in a carriage return
// and line feed because the transcripts hold what the UART received.
std::string ReportLine(const std::string &File, int Line, const std::string &Description) {
  return "ASSERT [Corvale] " + File + "(" + std::to_string(Line) + "): " + Description + "\r\n";
}

// Both status macros quote this same text whatever argument they were given, because the checked
// expression names their own Status.
const char *const StatusDescription = "!(((INTN)(RETURN_STATUS)(Status)) < 0)";

}  // namespace

TEST_F(DebugOutput, ReportNamesModuleFileLineAndDescription) {
  DebugAssert("Library/PeiHobLib/HobLib.cpp", 123, "Hob != ((void *) 0)");
  EXPECT_EQ(Capture.FixedTranscript(), "ASSERT [Corvale] Library/PeiHobLib/HobLib.cpp(123): Hob != ((void *) 0)\r\n");
  EXPECT_EQ(Capture.PlatformTranscript(), "");
}

// Bit 3 selects the fixed UART and bit 2 the platform one; 0xFF counts as 0x0B and so picks only
// the fixed one. The single configuration read shows that no level mask was fetched, since a
// DebugPrint that passes its level test reads the port twice.
TEST_F(DebugOutput, ReportIsRoutedWithoutALevelTest) {
  struct Case {
    UINT8 Configuration;
    bool Fixed;
    bool Platform;
  } Cases[] = {{0x00, false, false}, {0x04, false, true}, {0x08, true, false}, {0x0C, true, true},
               {0xFF, true, false},  {0x01, false, false}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << "configuration 0x" << std::hex << int(Each.Configuration));
    Capture.Machine().ClearPortLog();
    Capture.SetDebugConfiguration(Each.Configuration);
    DebugAssert("File.cpp", 1, "routed");
    EXPECT_EQ(ConfigurationReads(), 1u);
    EXPECT_EQ(FixedUartTouched(), Each.Fixed);
    EXPECT_EQ(PlatformUartTouched(), Each.Platform);
    EXPECT_GE(HaltByteReads(), 1u);  // the halt follows port 0xC8A whatever the sinks
  }
}

// Bit 7 set in the first read means no halt and no second read; otherwise bit 6 of the second read
// decides. So 0x3F is read twice and goes on, while 0x7F is read twice and halts.
TEST_F(DebugOutput, HaltByteDecidesWhetherTheReportHalts) {
  struct Case {
    std::vector<UINT8> Reads;
    bool Halts;
    UINTN HaltReads;
  } Cases[] = {
      {{0x40}, true, 2},        {{0x7F}, true, 2},        {{0xC0}, false, 1}, {{0x00}, false, 2},
      {{0xFF}, false, 1},       {{0x80}, false, 1},       {{0x3F}, false, 2},
      {{0x00, 0x40}, true, 2},  // only bit 6 of the second read counts
      {{0x40, 0x00}, false, 2}, {{0x40, 0xC0}, true, 2},  // bit 7 of the second read is not looked at
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << "first read 0x" << std::hex << int(Each.Reads[0]));
    Capture.Machine().ClearPortLog();
    Capture.SetAssertHalt(Each.Reads);
    constexpr UINTN Spins = 25;
    Capture.Machine().ReleaseDeadLoopAfter(Spins);
    UINTN PausesBefore = Capture.Machine().PauseCount();
    DebugAssert("File.cpp", 2, "halt?");
    EXPECT_EQ(Capture.Machine().PauseCount() - PausesBefore, Each.Halts ? Spins : 0u);
    EXPECT_EQ(HaltByteReads(), Each.HaltReads);
  }
}

TEST_F(DebugOutput, HaltingReportIsWrittenWholeBeforeTheHalt) {
  Capture.SetAssertHalt(0x40);
  UINTN TranscriptLengthAtFirstSpin = 0;
  // The handler runs inside the dead loop and ends it by storing 1 in the counter, so it records
  // the 41 characters sent by then; if it never ran, the length would stay 0.
  Capture.Machine().SetPauseHandler([&](volatile UINT32 *Counter) {
    TranscriptLengthAtFirstSpin = Capture.FixedTranscript().size();
    *Counter = 1;
  });
  DebugAssert("File.cpp", 3, "then halt");
  EXPECT_EQ(TranscriptLengthAtFirstSpin, ReportLine("File.cpp", 3, "then halt").size());
}

TEST_F(DebugOutput, AssertChecksOnlyWhenFalseAndQuotesTheExpression) {
  const void *Pointer = nullptr;
  ASSERT(Pointer == ((void *) 0));
  EXPECT_TRUE(Capture.Machine().PortLog().empty());
  int Line = __LINE__ + 1;
  ASSERT(Pointer != ((void *) 0));
  EXPECT_EQ(Capture.FixedTranscript(), ReportLine(__FILE_NAME__, Line, "Pointer != ((void *) 0)"));
}

TEST_F(DebugOutput, StatusChecksPrintTheStatusLineThenTheReport) {
  EFI_STATUS Result = EFI_OUT_OF_RESOURCES;
  int Line = __LINE__ + 1;
  ASSERT_EFI_ERROR(Result);
  int ReturnLine = __LINE__ + 1;
  ASSERT_RETURN_ERROR(EFI_NOT_FOUND);
  EXPECT_EQ(Capture.FixedTranscript(), "\r\nASSERT_EFI_ERROR (Status = Out of Resources)\r\n" +
                                           ReportLine(__FILE_NAME__, Line, StatusDescription) +
                                           "\r\nASSERT_RETURN_ERROR (Status = Not Found)\r\n" +
                                           ReportLine(__FILE_NAME__, ReturnLine, StatusDescription));
}

TEST_F(DebugOutput, StatusCheckUnderLevelZeroWritesOnlyTheReport) {
  Capture.SetDebugConfiguration(0x08);
  int Line = __LINE__ + 1;
  ASSERT_EFI_ERROR(EFI_UNSUPPORTED);
  EXPECT_EQ(Capture.FixedTranscript(), ReportLine(__FILE_NAME__, Line, StatusDescription));
}

TEST_F(DebugOutput, StatusChecksIgnoreSuccessAndWarnings) {
  ASSERT_RETURN_ERROR(EFI_WARN_STALE_DATA);
  ASSERT_EFI_ERROR(EFI_SUCCESS);
  ASSERT_RETURN_ERROR(0x7FFFFFFFu);
  EXPECT_TRUE(Capture.Machine().PortLog().empty());
}

// The status is needed both for the test and for the printed name, so the macro has to hold it
// rather than expand its argument twice.
TEST_F(DebugOutput, StatusCheckEvaluatesItsArgumentOnce) {
  int Calls = 0;
  auto Failing = [&Calls] {
    ++Calls;
    return EFI_NOT_FOUND;
  };
  ASSERT_RETURN_ERROR(Failing());
  EXPECT_EQ(Calls, 1);
}

TEST_F(DebugOutput, DeadLoopSpinsOnItsCounterUntilReleased) {
  Capture.Machine().ReleaseDeadLoopAfter(1000);
  CpuDeadLoop();
  EXPECT_EQ(Capture.Machine().PauseCount(), 1000u);
}
