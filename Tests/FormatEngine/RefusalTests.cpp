// Calls that the engine refuses: the result is 0, the buffer keeps what it held, and the report of the
// failed check goes out on the fixed UART, naming the engine's source file and the check's text.
#include <AssertionReports.h>
#include <Library/PrintLib.h>
#include <SerialCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Calls FormatTextWithFlags with arguments that it turns down and checks the returned count, the
// '#' bytes of the fixture's Buffer and the reports that Capture collected. ReportsAre turns the
// expected check texts into one pattern for the whole transcript, so a missing, extra or reordered
// report fails the test. Reports pile up over the calls of a test: it either lists them in call
// order or clears the transcript in between. The last test differs, as its check reports and the
// text is formatted all the same.
const char *const NullBuffer = "(Buffer != ((void *) 0))";
const char *const NullFormat = "(Format != ((void *) 0))";
const char *const WideBufferTooLarge = "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))";
const char *const WideFormatTooLong =
    "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
    "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))";
const char *const OddString = "((UINTN)String & 0x00000001) == 0";

// One report line per description, each from File with some line number, and nothing else.
testing::AssertionResult ReportsAre(const std::string &Transcript, const std::string &File,
                                    const std::vector<std::string> &Descriptions) {
  std::vector<std::string> Found;
  for (const TRANSCRIPT_PART &Part : ReadTranscript(Transcript)) {
    bool Ours = Part.Report && Part.Report->Module == "Corvale" && Part.Report->File == File;
    Found.push_back(Ours ? Part.Report->Description : "not a report of " + File + ": " + Part.Text);
  }
  if (Found == Descriptions) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "transcript: '" << Transcript << "'";
}

const std::string Engine = "PrintLibInternal.cpp";

class FormatRefusal : public testing::Test {
 protected:
  std::vector<CHAR8> Buffer = std::vector<CHAR8>(16, '#');
  // Compares all 16 bytes, so even a lone terminator written to the first byte shows.
  bool Untouched() const { return Buffer == std::vector<CHAR8>(16, '#'); }
  Bench::SerialCapture Capture;
};

}  // namespace

TEST_F(FormatRefusal, NullBufferIsReportedBeforeANullFormat) {
  EXPECT_EQ(FormatTextWithFlags(nullptr, 16, 0, "text"), 0u);
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {NullBuffer}));
  // Without this the first report would still be in the transcript and the single-line pattern
  // below would fail.
  Capture.ClearTranscripts();
  EXPECT_EQ(FormatTextWithFlags(nullptr, 16, 0, nullptr), 0u);
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {NullBuffer}));
}

TEST_F(FormatRefusal, NullFormatLeavesTheBufferAsItWas) {
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 16, 0, nullptr), 0u);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {NullFormat}));
}

TEST_F(FormatRefusal, ABufferSizeOfZeroLooksAtNothing) {
  EXPECT_EQ(FormatTextWithFlags(nullptr, 0, 0, nullptr), 0u);
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 0, 0, "abc"), 0u);
  // The size of 0 ends the call before the null format is looked at, with 16-bit output too.
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 0, FMT_OUTPUT_WIDE, nullptr), 0u);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(Capture.FixedTranscript(), "");
}

TEST_F(FormatRefusal, CountOnlyNeedsAFormatButNoBuffer) {
  EXPECT_EQ(FormatTextWithFlags(nullptr, 16, FMT_COUNT_ONLY, "abc"), 3u);
  EXPECT_EQ(FormatTextWithFlags(nullptr, 0, FMT_COUNT_ONLY, "abc"), 3u);
  EXPECT_EQ(Capture.FixedTranscript(), "");
  EXPECT_EQ(FormatTextWithFlags(nullptr, 0, FMT_COUNT_ONLY, nullptr), 0u);
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 16, FMT_COUNT_ONLY, nullptr), 0u);
  EXPECT_TRUE(Untouched());
  // Two of the four calls were refused, so two lines are expected; the counting calls with a null
  // buffer add none.
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {NullFormat, NullFormat}));
}

TEST_F(FormatRefusal, SixteenBitOutputBufferAboveTheLimit) {
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), PcdMaximumUnicodeStringLength + 1, FMT_OUTPUT_WIDE, "abc"), 0u);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {WideBufferTooLarge}));
  // The null format is checked first.
  Capture.ClearTranscripts();
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 0xFFFFFFFF, FMT_OUTPUT_WIDE, nullptr), 0u);
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {NullFormat}));
}

TEST_F(FormatRefusal, SixteenBitFormatAboveTheLimit) {
  // Limit + 1 letters and then the terminator: the length is one above the limit, the smallest
  // that is refused.
  std::vector<CHAR16> TooLong(PcdMaximumUnicodeStringLength + 2, 'x');
  TooLong.back() = 0;
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 16, FMT_FORMAT_WIDE, TooLong.data()), 0u);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {WideFormatTooLong}));
  // The buffer size of 16-bit output is checked first; a size of 0 does not skip the length check.
  Capture.ClearTranscripts();
  // Both the size and the format length are out of bounds here, yet a single report comes out,
  // because the first failed check ends the call.
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 0xFFFFFFFF, FMT_FORMAT_WIDE | FMT_OUTPUT_WIDE, TooLong.data()), 0u);
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 0, FMT_FORMAT_WIDE, TooLong.data()), 0u);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), Engine, {WideBufferTooLarge, WideFormatTooLong}));
}

TEST_F(FormatRefusal, AnOddSixteenBitFormatIsReportedButFormatted) {
  std::vector<UINT8> Area(16, 0);
  UINT8 *Odd = Area.data() + ((reinterpret_cast<uintptr_t>(Area.data()) & 1) == 0 ? 1 : 2);
  const UINT8 Units[] = {'o', 0, 'k', 0, 0, 0};
  std::copy(std::begin(Units), std::end(Units), Odd);
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), 16, FMT_FORMAT_WIDE, Odd), 2u);
  EXPECT_STREQ(Buffer.data(), "ok");
  EXPECT_TRUE(ReportsAre(Capture.FixedTranscript(), "SafeString.cpp", {OddString}));
}
