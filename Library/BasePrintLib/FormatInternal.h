// The pieces of the format engine: the scan (PrintLibInternal.cpp) parses each directive into a
// FORMAT_ITEM; a converter per directive family fills in its text (FormatNumber.cpp, FormatStatusNames.cpp,
// FormatGuidAndTime.cpp); the output stage (FormatOutput.cpp) composes the item's fills and text and alone
// knows the buffer's end, the output character size and count-only arithmetic.
#pragma once

#include <Base.h>
#include <Library/PrintLib.h>

// The item's flags: what the parse of a directive found and what its converter answered. The caller
// modes (PrintLib.h) are not among them: they stay in FORMAT_OUTPUT::Modes, set once per call and read
// only by the output stage and the scan's reading of the format. The bits that the engine tests most
// often lie in the low byte, where their masks take one byte of code; so do the ones that the table of
// directives sets (FMT_ARGUMENT_WIDE, FMT_ZERO_FILL, FMT_HEX, FMT_VALUE_UNSIGNED), whose entries are
// single bytes. Who sets and who reads each bit (parse: the scan's reading of flags, width and
// precision; dispatch: the scan's handling of the directive character; choice: the scan's one choice of
// output path; none is written by more than the stages listed):
//
//   bit                  set by                                      read by
//   FMT_LEFT_ALIGN       parse ('-')                                 NumberText, WriteItem
//   FMT_WIDTH_GIVEN      parse (digits, '*')                         NumberText, WriteItem
//   FMT_PRECISION_GIVEN  parse ('.')                                 parse, dispatch, NumberText, WriteItem
//   FMT_ARGUMENT_WIDE    dispatch (%s, %S, %c, a literal character)  choice, WriteItem
//   FMT_ZERO_FILL        parse ('0'), dispatch (%X, %p)              NumberText
//   FMT_HEX              dispatch (%x, %X, %p)                       NumberText
//   FMT_COMPOSED_FIELD   parse (with a width or a precision);        choice
//                        NumberText replaces it with its answer
//   FMT_VALUE_UNSIGNED   dispatch (%u)                               NumberText
//   FMT_VALUE_64         parse ('l', 'L'), cleared by dispatch (%p)  dispatch, NumberText
//   FMT_NUMBER           NumberText                                  WriteItem
//   FMT_SIGN_PLUS        parse ('+'), cleared by dispatch (%p)       NumberText
//   FMT_SIGN_SPACE       parse (' '), cleared by dispatch (%p)       NumberText
//   FMT_GROUP_COMMA      parse (',')                                 NumberText
//   FMT_SIGNED           NumberText                                  WriteItem
inline constexpr UINTN FMT_LEFT_ALIGN = 0x0001;       // '-': the width fill goes after the text
inline constexpr UINTN FMT_WIDTH_GIVEN = 0x0002;      // width digits or '*'
inline constexpr UINTN FMT_PRECISION_GIVEN = 0x0004;  // '.'
inline constexpr UINTN FMT_ARGUMENT_WIDE = 0x0008;    // the item's text has 16-bit characters
inline constexpr UINTN FMT_ZERO_FILL = 0x0010;        // '0', %X, %p: a number is zero-filled to its width
inline constexpr UINTN FMT_HEX = 0x0020;              // %x, %X, %p
inline constexpr UINTN FMT_COMPOSED_FIELD = 0x0040;   // fills or a cut may apply: WriteItem composes the field
inline constexpr UINTN FMT_VALUE_UNSIGNED = 0x0080;   // %u: neither '-' nor '+'
inline constexpr UINTN FMT_VALUE_64 = 0x0200;         // 'l' or 'L'
inline constexpr UINTN FMT_NUMBER = 0x0400;           // the item is a number: its precision fill is zeros
inline constexpr UINTN FMT_SIGN_PLUS = 0x0800;        // '+'
inline constexpr UINTN FMT_SIGN_SPACE = 0x1000;       // ' '
inline constexpr UINTN FMT_GROUP_COMMA = 0x4000;      // ',': groups of three decimal digits
inline constexpr UINTN FMT_SIGNED = 0x8000;           // a number's text begins with its sign character

// The engine's own frame holds this much scratch text: converted digits, a status, a GUID or a time.
inline constexpr UINTN FORMAT_SCRATCH_SIZE = 38;

// One item of output: a line end or the text of a directive.
struct FORMAT_ITEM {
  UINTN Flags;        // the directive's: the table above
  UINT32 Width;
  UINT32 Precision;
  const UINT8 *Text;  // zero-terminated; 16-bit characters (low byte first) with FMT_ARGUMENT_WIDE
};

// Where the output goes. Written counts characters stored (or, in count-only mode, that would be), and
// Limit is BufferSize - 1, the last character being kept for the terminator: the bound is computed in
// integers, never as an address past the buffer.
struct FORMAT_OUTPUT {
  UINT8 *Buffer;
  UINT32 Written;
  UINT32 Limit;
  UINTN Modes;  // the caller modes, the only copy
};

// The character at Text: 16-bit (low byte first, at any alignment) when Step is 2, else 8-bit.
inline UINT32 CharacterAt(const UINT8 *Text, UINTN Step) {
  UINT32 Character = Text[0];
  if (Step == 2) {
    Character |= static_cast<UINT32>(Text[1]) << 8;
  }
  return Character;
}

// Whether Character ends a text: a zero character ends every text, and with FormatRun (a run of a format's
// literal characters) '%' and the line-end characters end it as well.
// Every character that ends a text lies at or below '%', which most characters are above.
inline bool EndsText(UINT32 Character, bool FormatRun) {
  if (Character > '%') {
    return false;
  }
  return Character == 0 || (FormatRun && (Character == '%' || Character == '\n' || Character == '\r'));
}

// The output stage's primitives. FillCharacters writes up to Count characters of Text, Step bytes each (1
// or 2; 0 repeats the one character at Text), and stops early where the text ends (EndsText); it returns
// the characters it took from Text.
UINT32 FillCharacters(FORMAT_OUTPUT &Output, const UINT8 *Text, UINT32 Count, UINTN Step, bool FormatRun);
void WriteItem(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item);
// The output stage's third primitive, built into the end of the scan: the terminator, which always fits,
// in the character kept for it. Returns the characters written, or counted, before it; a count of bytes
// that wraps at 2^32 wraps the same way here.
inline UINTN WriteTerminator(FORMAT_OUTPUT &Output) {
  const UINT32 Shift = (Output.Modes & FMT_OUTPUT_WIDE) != 0 ? 1 : 0;
  if ((Output.Modes & FMT_COUNT_ONLY) != 0) {
    return (Output.Written << Shift) >> Shift;
  }
  UINT8 *Position = Output.Buffer + (Output.Written << Shift);
  Position[0] = 0;
  Position[Shift] = 0;
  return Output.Written;
}

inline bool OutputFull(const FORMAT_OUTPUT &Output) {
  return (Output.Modes & FMT_COUNT_ONLY) == 0 && Output.Written >= Output.Limit;
}

// The converters: each sets the text of its item, a constant or one written into Scratch.
void NumberText(FORMAT_ITEM &Item, CHAR8 *Scratch, UINT64 Value);
const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch);
const UINT8 *GuidText(const UINT8 *Guid, CHAR8 *Scratch);
const UINT8 *TimeText(const UINT8 *Time, CHAR8 *Scratch);

// The status names, each the zero-terminated row of its number, packed one after the other: row N of
// mWarningNames names the warning N (0 to 5), row N - 1 of mErrorNames the error N (bit 31 set, 1 to 33).
extern const CHAR8 mWarningNames[];
extern const CHAR8 mErrorNames[];

extern const CHAR8 mHexDigits[16];
extern const CHAR8 mNullString[];
