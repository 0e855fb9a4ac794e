// The argument checks of the memory primitives and the small shared routines, as the fixed UART
// transmits their reports: which checks fire, in which order, from which file, with which text, and that
// a refused call leaves the memory it was given as it was.
#include <AssertionReports.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <SerialCapture.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string ZeroMemFile = "ZeroMemWrapper.cpp";
const std::string CopyMemFile = "CopyMemWrapper.cpp";
const std::string NullBuffer = "Buffer != ((void *) 0)";
const std::string ZeroMemRange = "Length <= (0xFFFFFFFF - (UINTN)Buffer + 1)";
const std::string CopyMemDestinationRange = "(Length - 1) <= (0xFFFFFFFF - (UINTN)DestinationBuffer)";
const std::string CopyMemSourceRange = "(Length - 1) <= (0xFFFFFFFF - (UINTN)SourceBuffer)";

// Addresses near the top of the address space; nothing is ever mapped there for the bench.
void *const NearTop = reinterpret_cast<void *>(static_cast<UINTN>(0xFFFFFFF0));
void *const LastWord = reinterpret_cast<void *>(static_cast<UINTN>(0xFFFFFFFC));

// The memory that the calls are given besides the addresses near the top; it must stay as it is.
std::array<UINT8, 32> Destination;
std::array<UINT8, 32> Source;

// Each report of the module as its file and description, with its line number shown as N; any other text
// on the transcript as itself.
std::vector<std::string> ReportLines(const std::string &Transcript) {
  std::vector<std::string> Lines;
  for (const TRANSCRIPT_PART &Part : ReadTranscript(Transcript)) {
    bool Ours = Part.Report && Part.Report->Module == "Corvale";
    Lines.push_back(Ours ? Part.Report->File + "(N): " + Part.Report->Description : "not a report: " + Part.Text);
  }
  return Lines;
}

std::string From(const std::string &File, const std::string &Description) { return File + "(N): " + Description; }

struct CHECK_CASE {
  const char *Name;
  std::function<void()> Call;
  std::vector<std::string> Expected;
};

void PrintTo(const CHECK_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

class CheckReports : public testing::TestWithParam<CHECK_CASE> {
 protected:
  CheckReports() {
    Destination.fill(0xD5);
    Source.fill(0x5A);
  }
  Bench::SerialCapture Capture;
};

TEST_P(CheckReports, NameTheFailedChecksAndTouchNothing) {
  GetParam().Call();
  EXPECT_EQ(ReportLines(Capture.FixedTranscript()), GetParam().Expected);
  for (UINT8 Byte : Destination) {
    ASSERT_EQ(Byte, 0xD5) << "the destination changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    SharedRoutines, CheckReports,
    testing::Values(
        CHECK_CASE{"ZeroMemNullBuffer", [] { EXPECT_EQ(ZeroMem(nullptr, 4), nullptr); },
                   {From(ZeroMemFile, NullBuffer), From(ZeroMemFile, ZeroMemRange)}},
        CHECK_CASE{"ZeroMemNullBufferNothingToClear", [] { EXPECT_EQ(ZeroMem(nullptr, 0), nullptr); },
                   {From(ZeroMemFile, NullBuffer)}},
        CHECK_CASE{"ZeroMemPastTheTop", [] { EXPECT_EQ(ZeroMem(LastWord, 5), LastWord); },
                   {From(ZeroMemFile, ZeroMemRange)}},
        CHECK_CASE{"ZeroMemInRange", [] { EXPECT_EQ(ZeroMem(Source.data(), Source.size()), Source.data()); }, {}},
        CHECK_CASE{"CopyMemDestinationPastTheTop",
                   [] { EXPECT_EQ(CopyMem(NearTop, Source.data(), 17), NearTop); },
                   {From(CopyMemFile, CopyMemDestinationRange)}},
        CHECK_CASE{"CopyMemSourcePastTheTop",
                   [] { EXPECT_EQ(CopyMem(Destination.data(), NearTop, 17), Destination.data()); },
                   {From(CopyMemFile, CopyMemSourceRange)}},
        CHECK_CASE{"CopyMemBothPastTheTop", [] { EXPECT_EQ(CopyMem(LastWord, NearTop, 17), LastWord); },
                   {From(CopyMemFile, CopyMemDestinationRange), From(CopyMemFile, CopyMemSourceRange)}},
        // Length - 1 wraps to 0xFFFFFFFF, which only a null pointer leaves room for.
        CHECK_CASE{"CopyMemLengthZero",
                   [] { EXPECT_EQ(CopyMem(Destination.data(), Source.data(), 0), Destination.data()); },
                   {From(CopyMemFile, CopyMemDestinationRange), From(CopyMemFile, CopyMemSourceRange)}},
        CHECK_CASE{"ReadIdtrNull", [] { ReadIdtr(nullptr); },
                   {From("X86ReadIdtr.cpp", "Idtr != ((void *) 0)")}},
        CHECK_CASE{"ReadUnalignedUint64Null", [] { ReadUnalignedUint64(nullptr); },
                   {From("Unaligned.cpp", NullBuffer)}},
        CHECK_CASE{"WriteUnalignedUint64Null",
                   [] { EXPECT_EQ(WriteUnalignedUint64(nullptr, 0x1122334455667788ULL), 0x1122334455667788ULL); },
                   {From("Unaligned.cpp", NullBuffer)}},
        CHECK_CASE{"AsciiStrLenNull", [] { AsciiStrLen(nullptr); },
                   {From("String.cpp", "String != ((void *) 0)")}}),
    [](const testing::TestParamInfo<CHECK_CASE> &Info) { return std::string(Info.param.Name); });

}  // namespace
