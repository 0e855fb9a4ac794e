// DebugPrint as the platform sees it: the configuration byte read on port 0xC8B picks the level mask and
// the sinks, and the UARTs receive the formatted text with every line feed as a carriage return and one.
#include "DebugOutputFixture.h"

#include <AssertionReports.h>
#include <Library/DebugLib.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// The tests set the byte that port 0xC8B returns, print a message and check which UARTs were
// touched, in what order and with what text. Bits 0 and 1 of the byte are the level setting, bit 2
// chooses the platform UART and bit 3 the fixed one; a byte with bit 7 set counts as 0x0B,
// whatever its other bits. DebugPrint reads the port once for the level test and, if the level
// passes, again for the sinks. Tests that leave the port alone get 0xFF, hence level setting 3 and
// the fixed UART only.
struct RoutingCase {
  UINT8 Configuration;
  UINTN Level;
  // Whether the level is in the mask; a message can pass and still reach no sink, as with 0x03.
  bool Passes;
  bool Fixed;
  bool Platform;
};

// Levels: error 0x80000000, warning 0x2, informational 0x40, a further category 0x20000, none 0.
const RoutingCase RoutingCases[] = {
    {0xFF, DEBUG_ERROR, true, true, false},      {0xFF, DEBUG_LOADFILE, true, true, false},
    {0x80, DEBUG_INFO, true, true, false},       {0xFF, 0, false, false, false},
    {0xFF, 0x00000010, false, false, false},     // a bit outside every mask
    {0x00, DEBUG_ERROR, false, false, false},    {0x0C, DEBUG_ERROR, false, false, false},
    {0x05, DEBUG_ERROR, true, false, true},      {0x05, DEBUG_WARN, true, false, true},
    {0x05, DEBUG_INFO, false, false, false},     {0x05, DEBUG_INIT, false, false, false},
    {0x0E, DEBUG_INFO, true, true, true},        {0x0E, DEBUG_ERROR, true, true, true},
    {0x0E, DEBUG_LOADFILE, false, false, false}, {0x0A, DEBUG_INFO | DEBUG_BM, true, true, false},
    {0x07, DEBUG_BLKIO, true, false, true},      {0x03, DEBUG_ERROR, true, false, false},  // formatted, dropped
    {0x71, DEBUG_WARN, true, false, false},      {0x7F, DEBUG_NET, true, true, true},       // bits 4-6 ignored
};

}  // namespace

TEST_F(DebugOutput, ConfigurationByteFiltersAndRoutes) {
  for (const RoutingCase &Case : RoutingCases) {
    SCOPED_TRACE(testing::Message() << "configuration 0x" << std::hex << int(Case.Configuration) << " level 0x"
                                    << Case.Level);
    Capture.Machine().ClearPortLog();
    Capture.SetDebugConfiguration(Case.Configuration);
    DebugPrint(Case.Level, "routed\n");
    // A passing message needs the second read for its sinks. With 0x80 and DEBUG_INFO both reads
    // count as 0x0B: setting 3 lets the level through and bit 3 sends the text to the fixed UART.
    EXPECT_EQ(ConfigurationReads(), Case.Passes ? 2u : 1u);
    EXPECT_EQ(FixedUartTouched(), Case.Fixed);
    EXPECT_EQ(PlatformUartTouched(), Case.Platform);
    // Only assertion reports consult the halt byte; a plain message must leave port 0xC8A alone.
    EXPECT_EQ(HaltByteReads(), 0u);
  }
}

// The port hands out the listed values one after the other, so the two reads can disagree and each
// decision can be traced to its own read.
TEST_F(DebugOutput, LevelComesFromTheFirstReadAndSinksFromTheSecond) {
  struct Case {
    std::vector<UINT8> Reads;
    bool Passes;
    bool Fixed;
    bool Platform;
  } Cases[] = {
      {{0x01, 0x04}, true, false, true},   // level setting 1 passes an error; the second read picks the platform UART
      {{0x04, 0x0B}, false, false, false}, // level setting 0 rejects; the second value is never read
      {{0x0B, 0x80}, true, true, false},   // the second read has bit 7 set: 0x0B, fixed UART
      {{0x81, 0x00}, true, false, false},  // the first reads as 0x0B; then no sink
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << "reads 0x" << std::hex << int(Each.Reads[0]) << ", 0x" << int(Each.Reads[1]));
    Capture.Machine().ClearPortLog();
    Capture.SetDebugConfiguration(Each.Reads);
    DebugPrint(DEBUG_ERROR, "twice\n");
    EXPECT_EQ(ConfigurationReads(), Each.Passes ? 2u : 1u);
    EXPECT_EQ(FixedUartTouched(), Each.Fixed);
    EXPECT_EQ(PlatformUartTouched(), Each.Platform);
  }
}

TEST_F(DebugOutput, RejectedMessageCostsOneConfigurationRead) {
  Capture.SetDebugConfiguration(0x01);
  DebugPrint(DEBUG_INFO, "%a\n", "not formatted");
  EXPECT_THAT(Capture.Machine().PortLog(), testing::ElementsAre(Simulated::In(0xC8B, 0x01)));
  // The boot data that locates the platform UART lies in physical memory, and a rejected message
  // must not look it up.
  EXPECT_EQ(Capture.Machine().PhysicalReadCount(), 0u);
}

TEST_F(DebugOutput, PlatformSinkIsWrittenBeforeTheFixedOne) {
  Capture.SetDebugConfiguration(0x0F);
  DebugPrint(DEBUG_ERROR, "both\n");
  const auto &Log = Capture.Machine().PortLog();
  size_t LastPlatform = 0;
  // The log's size stands for "no fixed access seen yet", which lets the loop keep the first such
  // index while LastPlatform moves on to the latest one.
  size_t FirstFixed = Log.size();
  for (size_t Index = 0; Index < Log.size(); ++Index) {
    if (Log[Index].Port >= 0x3F8 && Log[Index].Port <= 0x3FF) {
      LastPlatform = Index;
    }
    if (Log[Index].Port >= 0xC00 && Log[Index].Port <= 0xC07 && FirstFixed == Log.size()) {
      FirstFixed = Index;
    }
  }
  EXPECT_LT(LastPlatform, FirstFixed);
}

TEST_F(DebugOutput, MessagesReachTheUartsAsText) {
  Capture.SetDebugConfiguration(0x0E);
  DebugPrint(DEBUG_INFO, "[CORVALE] %a ENTRY\n", "CorvaleEntryPoint");
  DebugPrint(DEBUG_ERROR, "line %d of %a\nnext\n", 7, "two");
  const std::string Expected = "[CORVALE] CorvaleEntryPoint ENTRY\r\nline 7 of two\r\nnext\r\n";
  EXPECT_EQ(Capture.FixedTranscript(), Expected);
  EXPECT_EQ(Capture.PlatformTranscript(), Expected);
}

TEST_F(DebugOutput, StatusNamesAreSpelledOut) {
  DebugPrint(DEBUG_ERROR, "[CORVALE] %a END Status: %r\n", "_ProgramPrmrr", EFI_NOT_FOUND);
  EXPECT_EQ(Capture.FixedTranscript(), "[CORVALE] _ProgramPrmrr END Status: Not Found\r\n");
}

TEST_F(DebugOutput, LongMessageIsCutToTwoHundredFiftyFiveCharacters) {
  std::string Long(300, 'x');
  DebugPrint(DEBUG_ERROR, "%a\n", Long.c_str());
  // The 300 characters alone exceed the limit, so the cut also loses the line feed and no carriage
  // return appears.
  EXPECT_EQ(Capture.FixedTranscript(), std::string(255, 'x'));
}

TEST_F(DebugOutput, EmptyMessageWaitsOnEachChosenSinkAndSendsNothing) {
  Capture.SetDebugConfiguration(0x0F);
  // With divisor 1 and line control 0x03 already in place the fixed UART is not programmed again.
  // Its log is then 7 accesses for the divisor read, 1 for presence and 1 for the wait; a fresh
  // UART would add another wait and 7 set-up writes.
  Capture.Fixed().Preset(0x0001, 0x03);
  DebugPrint(DEBUG_ERROR, "");
  EXPECT_THAT(Capture.Machine().PortLogBetween(0x3F8, 0x3FF), testing::ElementsAre(Simulated::In(0x3FD, 0x60)));
  std::vector<Simulated::PortAccess> Fixed = Capture.Machine().PortLogBetween(0xC00, 0xC07);
  ASSERT_EQ(Fixed.size(), 9u);  // the divisor read, the presence read, then the wait
  EXPECT_EQ(Fixed.back(), Simulated::In(0xC05, 0x60));
  EXPECT_EQ(Capture.FixedTranscript(), "");
  EXPECT_EQ(Capture.PlatformTranscript(), "");
}

TEST_F(DebugOutput, PlatformUartFollowsTheBootDataOfEachMessage) {
  Capture.SetDebugConfiguration(0x06);
  Bench::QRB_PLATFORM_DATA Data;
  Data.SerialDebugEnable = 0;
  Bench::PlaceQrbPlatformData(Data);
  DebugPrint(DEBUG_ERROR, "silent\n");
  EXPECT_FALSE(PlatformUartTouched());
  // Changing the enable byte in memory is enough for the next message to be sent, because no
  // earlier answer is kept. The first message is dropped, not queued, so only the second is in the
  // transcript.
  Capture.Machine().WritePhysical(Data.ParameterBlockAddress + 0x1EA, "\x01", 1);  // enabled since
  DebugPrint(DEBUG_ERROR, "heard\n");
  EXPECT_EQ(Capture.PlatformTranscript(), "heard\r\n");
}

TEST_F(DebugOutput, NullFormatIsReportedAndNothingElseIsWritten) {
  DebugPrint(DEBUG_ERROR, nullptr);
  EXPECT_EQ(WithLineNumbersAs(Capture.FixedTranscript(), "N"),
            "ASSERT [Corvale] DebugLib.cpp(N): Format != ((void *) 0)\r\n"
            "ASSERT [Corvale] PrintLibInternal.cpp(N): (Format != ((void *) 0))\r\n");
  EXPECT_EQ(Capture.PlatformTranscript(), "");
}
