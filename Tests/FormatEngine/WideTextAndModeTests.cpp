// 16-bit strings, GUIDs and times, and the three caller modes: 16-bit formats, 16-bit output and
// count-only calls, with their bounds, their limits and arguments at odd addresses.
#include "FormatHelpers.h"
#include "GuardedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace FormatTest;

namespace {

// Formats through the helpers of FormatTest, which return the text or the count, and calls
// FormatTextWithFlags directly where the units behind the text, the start address or a refusal
// matter. Data that must not be overread is placed in a GuardedMemory of exactly its size, and
// ODD_COPY supplies arguments at odd addresses. Expected lengths are in output characters, not
// bytes, and leave out the terminator. The later tests push widths, precisions and buffer sizes to
// the edges of their 32-bit range and of PcdMaximumUnicodeStringLength.
const UINT8 AdapterGuidBytes[16] = {0xB8, 0xEE, 0x58, 0x43, 0xBF, 0xBE, 0x33, 0x4F,
                                    0xB5, 0xE7, 0x3B, 0xCB, 0x75, 0xB7, 0xC2, 0x1C};
// The first three fields are little-endian numbers, so their bytes appear reversed: B8 EE 58 43
// gives 4358EEB8, BF BE gives BEBF and 33 4F gives 4F33. The last eight bytes keep their order.
const char *const AdapterGuidText = "4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C";

// Bytes copied to an odd address inside a larger area.
struct ODD_COPY {
  // Area is sized before the body runs, so data() already has its final address when memcpy uses
  // it. The 8 spare bytes cover the shift of 1 or 2.
  explicit ODD_COPY(const void *Bytes, size_t Size) : Area(Size + 8) { std::memcpy(data(), Bytes, Size); }
  UINT8 *data() { return Area.data() + ((reinterpret_cast<uintptr_t>(Area.data()) & 1) == 0 ? 1 : 2); }
  std::vector<UINT8> Area;
};

// Second is set to 59 although no expected text contains it, so a formatter that printed seconds
// would be noticed.
EFI_TIME Time(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute) {
  EFI_TIME Record = {};
  Record.Year = Year;
  Record.Month = Month;
  Record.Day = Day;
  Record.Hour = Hour;
  Record.Minute = Minute;
  Record.Second = 59;
  return Record;
}

}  // namespace

TEST(FormatGuid, FieldsAsNumbersThenBytesInOrder) {
  ODD_COPY Odd(AdapterGuidBytes, sizeof(AdapterGuidBytes));
  EXPECT_EQ(Format("%g", AdapterGuidBytes), AdapterGuidText);
  EXPECT_EQ(Format("%g", Odd.data()), AdapterGuidText);
  // The text has 36 characters, so a width of 40 puts 4 spaces in front, and the width of 38 below
  // puts 2 behind.
  EXPECT_EQ(Format("%40g", AdapterGuidBytes), std::string("    ") + AdapterGuidText);
  EXPECT_EQ(Format("%-38g|", AdapterGuidBytes), std::string(AdapterGuidText) + "  |");
  EXPECT_EQ(Format("%.8g", AdapterGuidBytes), "4358EEB8");
  EXPECT_EQ(Format("%g", static_cast<const void *>(nullptr)), "<null guid>");
  // The precision cuts the replacement text for a null pointer just as it cuts a real GUID.
  EXPECT_EQ(Format("%.6g", static_cast<const void *>(nullptr)), "<null ");
  EXPECT_EQ(FormatWide("%g", AdapterGuidBytes), Units(AdapterGuidText));
}

TEST(FormatGuid, TheGuidMayEndAtTheLastReadableByte) {
  // The block is exactly 16 bytes long, so reading a single byte past the GUID would fault.
  GuardedMemory Memory(sizeof(AdapterGuidBytes));
  EXPECT_EQ(Format("%g", Memory.Place(AdapterGuidBytes, sizeof(AdapterGuidBytes))), AdapterGuidText);
}

TEST(FormatTime, MonthDayYearThenHourAndMinute) {
  EFI_TIME Record = Time(2024, 3, 7, 9, 5);
  ODD_COPY Odd(&Record, sizeof(Record));
  EXPECT_EQ(Format("%t", &Record), "03/07/2024  09:05");
  EXPECT_EQ(Format("%t", Odd.data()), "03/07/2024  09:05");
  // A short year is padded with zeros to four digits.
  EFI_TIME Early = Time(99, 12, 31, 23, 59);
  EXPECT_EQ(Format("%t", &Early), "12/31/0099  23:59");
  // Fields are not checked against the calendar: two digits are a minimum, so 255 and 100 print in
  // full and day 0 prints as 00.
  EFI_TIME Wide = Time(65535, 255, 0, 100, 255);
  EXPECT_EQ(Format("%t", &Wide), "255/00/65535  100:255");
  // The text is 10 + 2 + 5 = 17 characters long, which leaves 3 spaces for a width of 20.
  EXPECT_EQ(Format("%20t|", &Record), "   03/07/2024  09:05|");
  EXPECT_EQ(Format("%.10t", &Record), "03/07/2024");
  EXPECT_EQ(Format("%t", static_cast<const void *>(nullptr)), "<null time>");
  EXPECT_EQ(FormatWide("%t", &Record), u"03/07/2024  09:05");
}

TEST(FormatTime, OnlyTheFirstSixBytesAreRead) {
  EFI_TIME Record = Time(2024, 3, 7, 9, 5);
  // Year takes two bytes, and month, day, hour and minute one each. The six bytes end at the guard
  // page, so touching the seconds would fault.
  GuardedMemory Memory(6);
  EXPECT_EQ(Format("%t", Memory.Place(reinterpret_cast<const UINT8 *>(&Record), 6)), "03/07/2024  09:05");
}

TEST(FormatWideString, LowBytesInNarrowOutputWholeUnitsInWideOutput) {
  const CHAR16 Wide[] = {'w', 'i', 'd', 'e', 0};
  // Narrow output keeps the low byte of each unit: 0x0141 becomes 0x41, 'A', and 0x263A becomes
  // 0x3A, ':', which gives "AA:" below.
  const CHAR16 Mixed[] = {'A', 0x0141, 0x263A, 0};
  EXPECT_EQ(Format("%s", Wide), "wide");
  EXPECT_EQ(Format("%S", Wide), "wide");
  EXPECT_EQ(Format("%.2s|%-6s|%6S", Wide, Wide, Wide), "wi|wide  |  wide");
  EXPECT_EQ(Format("%s", Mixed), "AA:");
  EXPECT_EQ(FormatWide("%s", Mixed), std::u16string(u"A\x0141\x263A"));
  EXPECT_EQ(Format("%s", static_cast<const CHAR16 *>(nullptr)), "<null string>");
  EXPECT_EQ(FormatWide("%S", static_cast<const CHAR16 *>(nullptr)), u"<null string>");
  EXPECT_EQ(Format("%.4s", static_cast<const CHAR16 *>(nullptr)), "<nul");
  EXPECT_EQ(Format("[%s]", u""), "[]");
}

TEST(FormatWideString, AUnitWithAZeroLowByteIsNotTheEnd) {
  // In memory the second unit is 00 41. A search for a zero byte would stop there; the end is a
  // unit that is zero as a whole.
  const CHAR16 HighOnly[] = {'a', 0x4100, 'b', 0};
  std::string Narrow = Format("%s", HighOnly);
  // The zero low byte lands in the middle of the narrow text, so the expected string needs its
  // length of 3 spelled out.
  EXPECT_EQ(Narrow, std::string("a\0b", 3));
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(FormatWide("%s", HighOnly), std::u16string(u"a\x4100" u"b"));
}

TEST(FormatWideString, OddAddressesAndStringsEndingAtAGuardPage) {
  const CHAR16 Wide[] = {'o', 'd', 'd', 0};
  ODD_COPY Odd(Wide, sizeof(Wide));
  EXPECT_EQ(Format("%s", Odd.data()), "odd");
  EXPECT_EQ(FormatWide("%s", Odd.data()), u"odd");
  // No terminator at all: a precision keeps the read inside the string.
  const CHAR16 Cut[] = {'c', 'u', 't'};
  GuardedMemory Memory(sizeof(Cut));
  // Place is given the number of units, 3, while the block was sized in bytes.
  const CHAR16 *Guarded = Memory.Place(Cut, 3);
  EXPECT_EQ(Format("%.3s", Guarded), "cut");
  // The precision limits the read to two units, and the width then fills the field with 5 - 2 = 3
  // spaces.
  EXPECT_EQ(Format("%5.2s", Guarded), "   cu");
  EXPECT_EQ(Format("%.*s", 0, Guarded), "");
}

TEST(FormatWideOutput, CountsAndBoundsInSixteenBitCharacters) {
  CHAR16 Buffer[8];
  // A value that the formatted text does not contain, so that units written behind the terminator
  // stand out.
  std::fill(std::begin(Buffer), std::end(Buffer), 0xEEEE);
  // The size of 4 counts units, not bytes: three characters and the terminator.
  EXPECT_EQ(FormatTextWithFlags(Buffer, 4, FMT_OUTPUT_WIDE, "abcdef"), 3u);
  const CHAR16 Expected[8] = {'a', 'b', 'c', 0, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  EXPECT_EQ(std::memcmp(Buffer, Expected, sizeof(Buffer)), 0);

  // Room for one unit means the terminator alone, and the count is 0.
  EXPECT_EQ(FormatTextWithFlags(Buffer, 1, FMT_OUTPUT_WIDE, "abc"), 0u);
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(Buffer[1], 'b');  // untouched since the call before

  // A cut inside a fill and inside a line end.
  EXPECT_EQ(FormatTextWithFlags(Buffer, 4, FMT_OUTPUT_WIDE, "%8d", 42), 3u);
  // "%8d" with 42 needs six spaces before the digits, and the three that fit use up the buffer
  // before the number is reached.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer)), u"   ");
  // The line feed expands to "\r\n"; two characters fit, so the text ends between the two.
  EXPECT_EQ(FormatTextWithFlags(Buffer, 3, FMT_OUTPUT_WIDE, "a\nb"), 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer)), u"a\r");
}

TEST(FormatWideOutput, TheBufferMayLieAtAnOddAddress) {
  std::vector<UINT8> Area(32, 0x77);
  UINT8 *Odd = Area.data() + ((reinterpret_cast<uintptr_t>(Area.data()) & 1) == 0 ? 1 : 2);
  EXPECT_EQ(FormatTextWithFlags(Odd, 4, FMT_OUTPUT_WIDE, "%c%a", 0x263A, "xyz"), 3u);
  // Four units are 8 bytes with the low byte first, and the ninth byte must still be 0x77, so
  // nothing was written past the terminator.
  const UINT8 Expected[] = {0x3A, 0x26, 'x', 0, 'y', 0, 0, 0, 0x77};
  EXPECT_EQ(std::memcmp(Odd, Expected, sizeof(Expected)), 0);
  EXPECT_EQ(Odd[-1], 0x77);
}

TEST(FormatWideFormat, SixteenBitCharactersReachTheOutputWhole) {
  const std::u16string Smiley = u"\x0141%c";
  EXPECT_EQ(FormatFromWide(Smiley, true, 0x263A), std::u16string(u"\x0141\x263A"));
  // Narrow output cuts both the literal unit of the format and the %c argument to the low byte:
  // 0x0141 to 0x41 and 0x263A to 0x3A.
  EXPECT_EQ(FormatFromWide(Smiley, false, 0x263A), std::u16string(u"\x41\x3A"));
  EXPECT_EQ(FormatFromWide(u"%5d|%-4a|%x\n", false, 42, "ab", 255), Units("   42|ab  |FF\r\n"));
  EXPECT_EQ(FormatFromWide(u"%5d|%-4a|%x\n", true, 42, "ab", 255), u"   42|ab  |FF\r\n");
  // A unit is compared whole: only its low byte would be '%', 'd', a line feed or a digit.
  EXPECT_EQ(FormatFromWide(u"\x0125" u"d", true), std::u16string(u"\x0125" u"d"));
  // The low byte of 0x0164 is 'd', but the whole unit is no known conversion. It is printed as it
  // stands and the '%' disappears.
  EXPECT_EQ(FormatFromWide(u"%\x0164", true), std::u16string(u"\x0164"));
  // The low byte of 0x0135 is '5'. Taken for a width it would vanish and the 'd' would fetch an
  // argument that was not passed.
  EXPECT_EQ(FormatFromWide(u"%\x0135" u"d", true), std::u16string(u"\x0135" u"d"));
  // The low byte of 0x010D is a carriage return; as a whole unit it is ordinary text and stays
  // behind the expanded line end.
  EXPECT_EQ(FormatFromWide(u"a\n\x010D" u"b", true), std::u16string(u"a\r\n\x010D" u"b"));
  EXPECT_EQ(FormatFromWide(u"%s", true, u"\x263A!"), std::u16string(u"\x263A!"));
}

TEST(FormatWideFormat, TheFormatMayLieAtAnOddAddress) {
  const CHAR16 Units16[] = {'%', 'd', '-', 0x263A, 0};
  ODD_COPY Odd(Units16, sizeof(Units16));
  CHAR16 Buffer[16];
  EXPECT_EQ(FormatTextWithFlags(Buffer, 16, FMT_FORMAT_WIDE | FMT_OUTPUT_WIDE, Odd.data(), 7), 3u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer)), std::u16string(u"7-\x263A"));
}

TEST(FormatCountOnly, CountsWhatALargeBufferWouldReceive) {
  const char *Abc = "abc";
  const std::string Text = Format("%5a|%-5d|%,d", Abc, 3, 1234567);
  // 5 + 1 + 5 + 1 + 9 characters, the last item being "1,234,567". The counting calls below are
  // held against this length.
  ASSERT_EQ(Text.size(), 21u);
  // A size of 512 is far more than the 16 bytes that exist, which is harmless because a counting
  // call does not write.
  for (UINTN BufferSize : {0u, 1u, 4u, 512u}) {
    std::vector<CHAR8> Buffer(16, '#');
    EXPECT_EQ(CountOnly(Buffer.data(), BufferSize, 0, "%5a|%-5d|%,d", Abc, 3, 1234567), 21u) << BufferSize;
    EXPECT_EQ(CountOnly(Buffer.data(), BufferSize, FMT_OUTPUT_WIDE, "%5a|%-5d|%,d", Abc, 3, 1234567), 21u);
    EXPECT_EQ(std::string(Buffer.begin(), Buffer.end()), std::string(16, '#'));
  }
  EXPECT_EQ(CountOnly(nullptr, 4, 0, "%5a|%-5d|%,d", Abc, 3, 1234567), 21u);
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%5a|%-5d|%,d", Abc, 3, 1234567), 21u);
  // An item wider than its width, line ends, a status name and a GUID.
  EXPECT_EQ(CountOnly(nullptr, 1, 0, "%2a\n%r%g", "longer", 0x8000000Eu, AdapterGuidBytes), 6u + 2u + 9u + 36u);
  // 5 for the field, 1 for the symbol and 2 for the expanded line end make 8; the cast below just
  // passes the 16-bit format through a char pointer parameter.
  const std::u16string WideFormat = u"%5d\x263A\n";
  EXPECT_EQ(CountOnly(nullptr, 0, FMT_FORMAT_WIDE, reinterpret_cast<const char *>(WideFormat.c_str()), 1), 8u);
}

TEST(FormatCountOnly, HugeWidthsAndPrecisionsAreCountedNotWritten) {
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%2147483647d", 42), 2147483647u);
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%*a", 0x7FFFFFFF, "abc"), 2147483647u);
  // One character less of width leaves room for the '|': 2147483646 + 1.
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%-*c|", 0x7FFFFFFE, 'x'), 2147483647u);
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%.2147483647d", 7), 2147483647u);
  EXPECT_EQ(CountOnly(nullptr, 0, FMT_OUTPUT_WIDE, "%2147483647d", 42), 2147483647u);
  // A width that exceeds the field by 2^31 or more gives no fill at all (the difference is negative).
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%2147483650d", 42), 2u);
  // The fill is 2147483648 - 2 = 2147483646, still positive as a signed number, so the full width
  // counts. Two more in the width, as above, make it 2^31, which turns negative.
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%2147483648d", 42), 2147483648u);
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%*d", 0xFFFFFFFF, 42), 2u);
}

TEST(FormatBounds, HugeFillsStopAtTheEndOfTheBuffer) {
  UINTN Result = 0;
  EXPECT_EQ(FormatInto(16, Result, "%2147483647d", 42), std::string(15, ' '));
  EXPECT_EQ(Result, 15u);
  // Left-aligned, the digits come first: "ab42" takes 4 of the 15 characters and the fill gets the
  // remaining 11.
  EXPECT_EQ(FormatInto(16, Result, "ab%-*d", 0x7FFFFFFF, 42), "ab42" + std::string(11, ' '));
  // A precision on a number asks for leading zeros, and these use up the buffer before the digits
  // AB.
  EXPECT_EQ(FormatInto(16, Result, "%.*x", 0x7FFFFFF0, 0xAB), std::string(15, '0'));
  // Both fills are negative as signed numbers, 2147483650 - 2 and 0xFFFFFFFF - 1, so each number
  // prints without padding.
  EXPECT_EQ(FormatInto(16, Result, "%2147483650d|%*d", 42, 0xFFFFFFFF, 7), "42|7");
  // Widths read as decimal digits wrap at 2^32.
  EXPECT_EQ(FormatInto(16, Result, "%4294967299d", 1), "  1");
  CHAR16 Wide[16];
  EXPECT_EQ(FormatTextWithFlags(Wide, 16, FMT_OUTPUT_WIDE, "%2147483647d", 42), 15u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Wide)), std::u16string(15, u' '));
}

TEST(FormatBounds, SmallBuffersCutTheTextAndKeepTheTerminatorSlot) {
  UINTN Result = 0;
  EXPECT_EQ(FormatInto(4, Result, "abcdef"), "abc");
  EXPECT_EQ(Result, 3u);
  EXPECT_EQ(FormatInto(1, Result, "abcdef"), "");
  EXPECT_EQ(Result, 0u);
  EXPECT_EQ(FormatInto(4, Result, "%5d", 42), "   ");
  EXPECT_EQ(Result, 3u);
  EXPECT_EQ(FormatInto(2, Result, "\nx"), "\r");
  // Seven digits with separators need 9 characters; the cut falls after the fifth.
  EXPECT_EQ(FormatInto(6, Result, "%,d", 1234567), "1,234");
  EXPECT_EQ(FormatInto(3, Result, "%-5d|", -1), "-1");

  CHAR8 Untouched[4] = {'x', 'y', 'z', 'w'};
  EXPECT_EQ(FormatText(Untouched, 0, "abc"), 0u);
  EXPECT_EQ(std::string(Untouched, 4), "xyzw");
  CHAR8 Exact[4];
  EXPECT_EQ(FormatText(Exact, 4, "abcdef"), 3u);
  // Compares all four bytes, so the terminator must sit in the last slot.
  EXPECT_EQ(std::string(Exact, 4), std::string("abc\0", 4));
}

TEST(FormatLimits, SixteenBitOutputBufferOfTheLongestStringLength) {
  // One unit more than the limit, so that the accepted and the refused size both describe memory
  // that exists.
  std::vector<CHAR16> Buffer(PcdMaximumUnicodeStringLength + 1, 0x5555);
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), PcdMaximumUnicodeStringLength, FMT_OUTPUT_WIDE, "ok"), 2u);
  EXPECT_EQ(Buffer[2], 0);
  // Put back because the accepted call overwrote it; the refused call must leave it alone.
  Buffer[0] = 0x5555;
  EXPECT_EQ(FormatTextWithFlags(Buffer.data(), PcdMaximumUnicodeStringLength + 1, FMT_OUTPUT_WIDE, "no"), 0u);
  EXPECT_EQ(Buffer[0], 0x5555);
  // The size is checked for 16-bit output even when nothing will be written and the buffer is
  // null.
  EXPECT_EQ(FormatTextWithFlags(nullptr, PcdMaximumUnicodeStringLength + 1, FMT_OUTPUT_WIDE | FMT_COUNT_ONLY, "no"),
            0u);
  // Without 16-bit output the size is not limited.
  EXPECT_EQ(FormatTextWithFlags(nullptr, 0xFFFFFFFF, FMT_COUNT_ONLY, "yes"), 3u);
}

TEST(FormatLimits, SixteenBitFormatOfTheLongestStringLength) {
  std::vector<CHAR16> Longest(PcdMaximumUnicodeStringLength + 2, 'x');
  // The terminator sits at index limit, so the length is exactly the limit, the largest that is
  // accepted.
  Longest[PcdMaximumUnicodeStringLength] = 0;
  EXPECT_EQ(FormatTextWithFlags(nullptr, 0, FMT_FORMAT_WIDE | FMT_COUNT_ONLY, Longest.data()),
            PcdMaximumUnicodeStringLength);
  CHAR8 Buffer[8];
  EXPECT_EQ(FormatTextWithFlags(Buffer, sizeof(Buffer), FMT_FORMAT_WIDE, Longest.data()), 7u);
  // Moving the terminator one unit further makes the length limit + 1, and the same calls are
  // refused.
  Longest[PcdMaximumUnicodeStringLength] = 'x';
  Longest[PcdMaximumUnicodeStringLength + 1] = 0;
  // Seven bytes take the terminator along, so that the comparison after the refused call has a
  // complete string.
  std::memcpy(Buffer, "before", 7);
  EXPECT_EQ(FormatTextWithFlags(Buffer, sizeof(Buffer), FMT_FORMAT_WIDE, Longest.data()), 0u);
  EXPECT_STREQ(Buffer, "before");
  EXPECT_EQ(FormatTextWithFlags(nullptr, 0, FMT_FORMAT_WIDE | FMT_COUNT_ONLY, Longest.data()), 0u);
}

// Any 32-bit precision is a bound on the text, never an address: one near 2^32 reads the string to its
// terminator, whatever address it lies at. Its fill, precision - length, is negative as a signed 32-bit
// number from 2^31 + length on, so nothing goes in front; 0x80000002 on "abc" asks for 2^31 - 1 spaces.
TEST(FormatBounds, PrecisionsNearTheTopOfTheirRangeBoundTextsByTheirTerminator) {
  UINTN Result = 0;
  EXPECT_EQ(FormatInto(16, Result, "%.*a|", 0xFFFFFFFF, "abc"), "abc|");
  EXPECT_EQ(FormatInto(16, Result, "%.4294967295a|", "abc"), "abc|");
  EXPECT_EQ(FormatInto(16, Result, "%.*a|", 0xFFFFFFF0, "abc"), "abc|");
  const CHAR16 Wide[] = {'w', 'i', 'd', 'e', 0};
  EXPECT_EQ(FormatInto(16, Result, "%.*s|", 0xFFFFFFFF, Wide), "wide|");
  EXPECT_EQ(FormatInto(16, Result, "%.*s|", 0xFFFFFFF0, Wide), "wide|");
  // 0x80000003 - 3 is 2^31, the first fill that is negative; one less, on the next line, gives
  // 2^31 - 1 spaces, of which 15 fit.
  EXPECT_EQ(FormatInto(16, Result, "%.*a|", 0x80000003, "abc"), "abc|");
  EXPECT_EQ(FormatInto(16, Result, "%.*a|", 0x80000002, "abc"), std::string(15, ' '));
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%.*a|", 0xFFFFFFFF, "abc"), 4u);
  // 2^31 - 1 spaces, 3 letters and the '|' add up to 2^31 + 3, so the count itself may exceed the
  // signed range.
  EXPECT_EQ(CountOnly(nullptr, 0, 0, "%.*a|", 0x80000002, "abc"), 0x80000003u);
}

// A zero character is an empty text: only its precision's fill goes out, and that fill, precision - 0, is
// negative as a signed 32-bit number from 2^31 on, so such a precision writes nothing, in every mode.
TEST(FormatBounds, ZeroCharacterIsAnEmptyTextAtEveryPrecisionInEveryMode) {
  struct CASE {
    const char *Format;
    UINT32 Count;  // the '*' argument
    std::string Text;
  };
  const CASE Cases[] = {
      {"%.*c", 0x80000000, ""},  {"%.*c", 0xFFFFFFFE, ""}, {"%.*c", 0xFFFFFFFF, ""}, {"%.*c", 0x80000001, ""},
      {"%.*c", 0x7FFFFFFF, ""},  // counted below: 2^31 - 1 spaces
      {"%.*c", 0, ""},           {"%.*c", 1, " "},         {"%.*c", 3, "   "},       {"%*c", 3, "   "},
      {"%-*c", 3, "   "},        {"%5.*c", 0x80000000, ""}, {"%-5.*c", 0x80000000, ""},
  };
  for (const UINTN Modes : {0u, FMT_OUTPUT_WIDE, FMT_FORMAT_WIDE, FMT_OUTPUT_WIDE | FMT_FORMAT_WIDE}) {
    for (const CASE &Case : Cases) {
      const std::u16string Wide = Units(Case.Format);
      const void *Format = (Modes & FMT_FORMAT_WIDE) != 0 ? static_cast<const void *>(Wide.c_str()) : Case.Format;
      const UINTN Count = FormatTextWithFlags(nullptr, 0, Modes | FMT_COUNT_ONLY, Format, Case.Count, 0);
      if (Case.Count == 0x7FFFFFFF) {
        EXPECT_EQ(Count, 0x7FFFFFFFu) << Case.Format << " modes 0x" << std::hex << Modes;
        continue;
      }
      EXPECT_EQ(Count, Case.Text.size()) << Case.Format << " " << Case.Count << " modes 0x" << std::hex << Modes;
      UINT16 Buffer[8];
      std::memset(Buffer, 0x55, sizeof(Buffer));
      const UINTN Written = FormatTextWithFlags(Buffer, 8, Modes, Format, Case.Count, 0);
      EXPECT_EQ(Written, Case.Text.size()) << Case.Format << " " << Case.Count << " modes 0x" << std::hex << Modes;
      const std::string Got = (Modes & FMT_OUTPUT_WIDE) != 0
                                  ? std::string(Buffer, Buffer + std::min<UINTN>(Written, 7))
                                  : std::string(reinterpret_cast<const char *>(Buffer), std::min<UINTN>(Written, 7));
      EXPECT_EQ(Got, Case.Text) << Case.Format << " " << Case.Count << " modes 0x" << std::hex << Modes;
    }
  }
}
