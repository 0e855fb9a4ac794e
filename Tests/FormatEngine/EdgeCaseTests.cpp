// What the engine prints for the directives, flags, widths and precisions that matter, each case in
// 8-bit output and again in 16-bit output, where the same text must come out widened.
#include "FormatHelpers.h"
#include "StatusNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace FormatTest;

namespace {

// Both outputs are already formatted when a case is built; ExpectCases only compares them. Call
// keeps the source text of the arguments, to name the case in a failure.
struct FORMAT_CASE {
  const char *Call;
  std::string Narrow;
  std::u16string Wide;
  std::string Expected;
};

// The arguments are expanded into two calls and so evaluated twice; they must have no side
// effects.
#define CASE(Expected, ...) \
  FORMAT_CASE { #__VA_ARGS__, Format(__VA_ARGS__), FormatWide(__VA_ARGS__), Expected }

void ExpectCases(const std::vector<FORMAT_CASE> &Cases) {
  for (const FORMAT_CASE &Case : Cases) {
    EXPECT_EQ(Case.Narrow, Case.Expected) << Case.Call;
    EXPECT_EQ(Case.Wide, Units(Case.Expected)) << Case.Call << " (16-bit output)";
  }
}

const UINT64 AllBits64 = 0xFFFFFFFFFFFFFFFFULL;
// Written as an unsigned value because its magnitude, 2 to the 63rd, does not fit a signed 64-bit
// integer.
const UINT64 MostNegative64 = 0x8000000000000000ULL;

}  // namespace

// Precision is the least number of digits, width the least number of characters. Zero fill goes
// between sign and digits ("-0042"), but a precision turns it off: "%08.3d" of 5 gives five spaces
// and "005". With precision 0 the value 0 has no digits, though a requested sign remains.
TEST(FormatDecimal, WidthPrecisionAndSign) {
  ExpectCases({
      CASE("42", "%d", 42),
      CASE("   42", "%5d", 42),
      CASE("00042", "%05d", 42),
      CASE("42   ", "%-5d", 42),
      CASE("  042", "%5.3d", 42),
      CASE("00042", "%.5d", 42),
      CASE("-0042", "%05d", -42),
      CASE("+0003", "%+05d", 3),
      CASE(" 0003", "% 05d", 3),
      CASE("+3   ", "%-+5d", 3),
      CASE("+3", "%+ d", 3),  // '+' wins over ' '
      CASE("0", "%d", 0),
      CASE("", "%.0d", 0),
      CASE("+", "%+.0d", 0),
      CASE("     ", "%5.0d", 0),
      CASE("     005", "%08.3d", 5),
      CASE("42   ", "%-05d", 42),  // left alignment cancels the zero fill
      CASE("-2147483648", "%d", INT32_MIN),
  });
}

// Without l or L only 32 bits are taken, so 0xFFFFFFFF is -1 for %d. For %u a '+' is ignored,
// while ' ' still puts a space in front. 4294967296000000007 divided by 10^9 leaves 4294967296,
// just too large for 32 bits, so it needs a second division; the zeros of its last group,
// 000000007, must not be lost.
TEST(FormatDecimal, ThirtyTwoAndSixtyFourBitValues) {
  ExpectCases({
      CASE("-1", "%d", 0xFFFFFFFFu),
      CASE("4294967295", "%u", 0xFFFFFFFFu),
      CASE("FFFFFFFF", "%x", 0xFFFFFFFFu),
      CASE("5", "%+u", 5),
      CASE(" 5", "% u", 5),
      CASE("18446744073709551615", "%lu", AllBits64),
      CASE("-9223372036854775808", "%ld", MostNegative64),
      CASE("-1", "%Ld", AllBits64),
      CASE("4294967296", "%lu", 0x100000000ULL),
      CASE("12345678901234", "%ld", 12345678901234ULL),
      // 64-bit values whose lower nine-digit groups hold zeros, from one or two long divisions.
      CASE("1000000000", "%lu", 1000000000ULL),
      CASE("1000000000000", "%lu", 1000000000000ULL),
      CASE("-1000000000000", "%ld", 0 - 1000000000000ULL),
      CASE("4294967296000000007", "%lu", 4294967296000000007ULL),
      CASE("10000000000000000000", "%lu", 10000000000000000000ULL),
  });
}

// A comma groups decimal digits only; %x ignores it. It also turns off zero fill, so "%0,10d" puts
// a space before the nine characters of 1,234,567, and a precision adds no zeros: "%,.5d" of 12
// stays "12".
TEST(FormatDecimal, GroupsOfThree) {
  ExpectCases({
      CASE("1,234,567", "%,d", 1234567),
      CASE("-1,234,567", "%,d", -1234567),
      CASE("123", "%,d", 123),
      CASE("1,234", "%,d", 1234),
      CASE("0", "%,d", 0),
      CASE("1234567", "%,x", 0x1234567),
      CASE(" 1,234,567", "%0,10d", 1234567),
      CASE("12", "%,.5d", 12),
      CASE("+1,000", "%+,d", 1000),
      CASE("1,000   ", "%-,8d", 1000),
      CASE("18,446,744,073,709,551,615", "%,lu", AllBits64),
  });
}

// Both letters print upper-case digits, but %X also fills its width with zeros where %x uses
// spaces, unless '-' aligns it left. In 0x1000000000 the lower 32 bits are all zero and must still
// give eight digits behind the "10" of the upper half.
TEST(FormatHexadecimal, DigitsAreUpperCaseAndSignsApply) {
  ExpectCases({
      CASE("FF", "%x", 255),
      CASE("FF", "%X", 255),
      CASE("      FF", "%8x", 255),
      CASE("000000FF", "%8X", 255),
      CASE("000000FF", "%08x", 255),
      CASE("FF      ", "%-8X", 255),
      CASE("00001000", "%08x", 4096),
      CASE("+1F", "%+x", 31),
      CASE(" 1F", "% x", 31),
      CASE("100000000", "%lx", 0x100000000ULL),
      CASE("FFFFFFFFFFFFFFFF", "%lX", AllBits64),
      CASE("0", "%x", 0),
      CASE("", "%.0x", 0),
      // Odd and even numbers of digits, in either half of a 64-bit value.
      CASE("F 10 FFF 1000", "%x %x %x %x", 0xF, 0x10, 0xFFF, 0x1000),
      CASE("123456789AB", "%lx", 0x123456789ABULL),
      CASE("1000000000", "%lx", 0x1000000000ULL),
  });
}

// A width fills with zeros without being asked to, as with %X, and '-' turns that off. The flags
// '+' and ' ' have no effect.
TEST(FormatPointer, HexWithoutPrefixAndWithoutSign) {
  ExpectCases({
      CASE("1234", "%p", 0x1234),
      CASE("00001234", "%8p", 0x1234),
      CASE("1234", "%+p", 0x1234),
      CASE("1234", "% p", 0x1234),
      CASE("BEEF    ", "%-08p", 0xBEEF),
      // %lp takes one 32-bit argument: the 7 after it belongs to the next directive.
      CASE("1234 7", "%lp %d", 0x1234, 7),
  });
}

// For text the precision is an exact length: longer text is cut and shorter text gets spaces in
// front. "%-8.5a" first makes "  abc" and then adds three spaces behind it to reach 8. A dot
// without digits acts as precision 1, and the '0' flag has no effect. The replacement for a null
// pointer is cut like other text.
TEST(FormatString, PrecisionCutsAndPadsInFront) {
  const char *Abc = "abc";
  ExpectCases({
      CASE("abc", "%a", Abc),
      CASE("ab", "%.2a", Abc),
      CASE("a", "%.a", Abc),
      CASE("  abc", "%.5a", Abc),
      CASE("  abc   ", "%-8.5a", Abc),
      CASE("  abc", "%05a", Abc),
      CASE("       abc", "%10a", Abc),
      CASE("", "%a", ""),
      CASE("     ", "%5a", ""),
      CASE("<null string>", "%a", static_cast<const char *>(nullptr)),
      CASE("<nu", "%.3a", static_cast<const char *>(nullptr)),
      CASE("line\nend", "%a", "line\nend"),  // line ends inside an argument are copied unchanged
  });
}

// Character 0 prints as one space, not as a zero byte that would end the string early; precision 0
// removes even that.
TEST(FormatCharacter, LowSixteenBitsWithAnEmptyZero) {
  ExpectCases({
      CASE("A", "%c", 0x41),
      CASE("    A", "%5c", 0x41),
      CASE(" ", "%c", 0),
      CASE("", "%.0c", 0),
      CASE("A    ", "%-5c", 0x41),
      CASE("  A", "%.3c", 0x41),
  });
  // A 16-bit character keeps its low byte in 8-bit output and stays whole in 16-bit output.
  EXPECT_EQ(Format("%c", 0x4142), "B");
  EXPECT_EQ(FormatWide("%c", 0x4142), std::u16string(1, u'\x4142'));
  // Bits above the low 16 are ignored: 0x12344142 becomes 0x4142, whose low byte 0x42 is 'B'.
  EXPECT_EQ(Format("%c", 0x12344142), "B");
}

// An unknown directive prints its own character, and %% takes a width like any other. When the
// format ends inside a directive, an empty text is padded to the width read so far, so "ab%5"
// gives "ab" and five spaces.
TEST(FormatDirective, UnknownCharactersAndTheEndOfTheFormat) {
  ExpectCases({
      CASE("%", "%%"),
      CASE("q", "%q"),
      CASE("    %", "%5%"),
      CASE("%    ", "%-5%"),
      CASE("ab", "ab%"),
      CASE("ab     ", "ab%5"),
      CASE("ab     ", "ab%-5"),
      CASE("ab     ", "ab%5.3"),
      CASE("100%", "%d%%", 100),
  });
}

// Each star uses up one argument, even if its value is replaced later. The last width given wins:
// "%**d" with 3 and 8 uses 8, "%*5d" uses 5 and not 25, and "%5*d" with 2 uses 2.
TEST(FormatDirective, StarTakesTheNextArgument) {
  const char *Abc = "abc";
  ExpectCases({
      CASE("    42", "%*d", 6, 42),
      CASE("      42|9", "%**d|%d", 3, 8, 42, 9),
      CASE("   42", "%*5d", 2, 42),
      CASE("42", "%5*d", 2, 42),
      CASE("ab", "%.*a", 2, Abc),
      CASE("  042", "%*.*d", 5, 3, 42),
      CASE("42    ", "%-*d", 6, 42),
  });
}

// "\n", "\n\r" and "\r\n" each count as one line end, while a lone "\r" stays as it is. Pairs are
// matched from the left, so "\n\r\n" is the pair "\n\r" followed by "\n" and gives two line ends.
// As a directive, a line end is a text of two characters: "%5\n" puts three spaces before it.
TEST(FormatLineEnds, EachLineEndBecomesCarriageReturnAndLineFeed) {
  ExpectCases({
      CASE("a\r\nb", "a\nb"),
      CASE("a\r\nb", "a\n\rb"),
      CASE("a\r\nb", "a\r\nb"),
      CASE("a\rb", "a\rb"),
      CASE("\r\n\r\n", "\n\n"),
      CASE("\r\n\r\n", "\n\r\n"),
      CASE("\r\r\n", "\r\r\n"),
      CASE("   \r\n", "%5\n"),
      CASE("\r\n   ", "%-5\n"),
      CASE("   \r\n", "%5\r\n"),
      CASE("    \r", "%5\r"),
      CASE("\r", "%.1\n"),  // a precision cuts the line end like any text
  });
}

// Names exist for codes 0 to 5 and for 0x80000001 to 0x80000021. Anything else prints as eight hex
// digits, including 0xA0000003, where one more high bit is set over a known error number. Width
// and precision treat both forms as text, so "%.4r" of 6 is "0000".
TEST(FormatStatus, NamesOrEightHexDigits) {
  ExpectCases({
      CASE("Success", "%r", 0u),
      CASE("Warning Unknown Glyph", "%r", 1u),
      CASE("Warning Stale Data", "%r", 5u),
      CASE("00000006", "%r", 6u),
      CASE("Load Error", "%r", 0x80000001u),
      CASE("Media changed", "%r", 0x8000000Du),
      CASE("Not Found", "%r", 0x8000000Eu),
      CASE("Reserved (29)", "%r", 0x8000001Du),
      CASE("Compromised Data", "%r", 0x80000021u),
      CASE("80000022", "%r", 0x80000022u),
      CASE("80000000", "%r", 0x80000000u),
      CASE("A0000003", "%r", 0xA0000003u),
      CASE("7FFFFFFF", "%r", 0x7FFFFFFFu),
      CASE("Not Found           ", "%-20r", 0x8000000Eu),
      CASE("Not", "%.3r", 0x8000000Eu),
      CASE("   00000006", "%11r", 6u),
      CASE("0000", "%.4r", 6u),
  });
}

TEST(FormatStatus, EveryNameOfTheTable) {
  for (UINT32 Index = 0; Index < 6; ++Index) {
    EXPECT_EQ(Format("%r", Index), StatusNames::Warnings[Index]);
  }
  for (UINT32 Index = 0; Index < 33; ++Index) {
    EXPECT_EQ(Format("%r", 0x80000000u | (Index + 1)), StatusNames::Errors[Index]);
  }
}

TEST(FormatFlags, BitsOtherThanTheCallerModesChangeNothing) {
  // Sets every one of the 32 bits that a caller has no business passing, all at once. If one got
  // through to the engine, it could act as a flag on the directives that follow.
  const UINTN OtherBits = 0xFFFFFFFF & ~FMT_CALLER_MODES;
  CHAR8 Buffer[64];
  EXPECT_EQ(FormatTextWithFlags(Buffer, sizeof(Buffer), OtherBits, "%d", 5), 1u);
  EXPECT_STREQ(Buffer, "5");
  // The count leaves out the terminator: "[s|1F|z]" has eight characters. The string comparison
  // after it shows that the terminator was written too.
  EXPECT_EQ(FormatTextWithFlags(Buffer, sizeof(Buffer), OtherBits, "[%a|%x|%c]", "s", 0x1F, 'z'), 8u);
  EXPECT_STREQ(Buffer, "[s|1F|z]");
}

// Whole messages mix directives with plain text, so these cases also show that each directive
// takes its own argument and that line ends in the format are converted, even at its very start.
TEST(FormatMessages, TheModulesOwnMessages) {
  ExpectCases({
      CASE("[CORVALE] _ProgramPrmrr BEGIN\r\n", "[CORVALE] %a BEGIN\n", "_ProgramPrmrr"),
      CASE("[CORVALE] _ProgramPrmrr END Status: Unsupported\r\n", "[CORVALE] %a END Status: %r\n", "_ProgramPrmrr",
           0x80000003u),
      CASE("ASSERT [Corvale] Ppi/Corvale/AutoGen.cpp(42): Status\r\n", "ASSERT [%a] %a(%d): %a\n", "Corvale",
           "Ppi/Corvale/AutoGen.cpp", 42, "Status"),
      CASE("Reload MM7 with new pointer: FEF00000 => 7FE5A000\r\n", "Reload MM7 with new pointer: %p => %p\n",
           0xFEF00000u, 0x7FE5A000u),
      CASE("\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n", "\nASSERT_EFI_ERROR (Status = %r)\n", 0x8000000Eu),
  });
}
