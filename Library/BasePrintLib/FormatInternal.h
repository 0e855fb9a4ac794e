// The pieces of the format engine: the scan (PrintLibInternal.cpp) parses each directive into a
// FORMAT_ITEM; a converter per directive family fills in its text (FormatNumber.cpp, FormatStatusNames.cpp,
// FormatGuidAndTime.cpp); the output stage (FormatOutput.cpp) composes the item's fills and text and alone
// knows the buffer's end, the output character size and count-only arithmetic.
#pragma once

#include <Base.h>
#include <Library/PrintLib.h>

// The directive's attributes, beside the caller modes in one flags word (PrintLib.h has the modes).
inline constexpr UINTN FMT_LEFT_ALIGN = 0x0001;       // '-': the width fill goes after the text
inline constexpr UINTN FMT_SIGN_PLUS = 0x0002;        // '+'
inline constexpr UINTN FMT_SIGN_SPACE = 0x0004;       // ' '
inline constexpr UINTN FMT_GROUP_COMMA = 0x0008;      // ',': groups of three decimal digits
inline constexpr UINTN FMT_VALUE_64 = 0x0010;         // 'l' or 'L'
inline constexpr UINTN FMT_ZERO_FILL = 0x0020;        // '0', %X, %p: a number is zero-filled to its width
inline constexpr UINTN FMT_HEX = 0x0080;              // %x, %X, %p
inline constexpr UINTN FMT_WIDTH_GIVEN = 0x0200;      // width digits or '*'
inline constexpr UINTN FMT_ARGUMENT_WIDE = 0x0400;    // the item's text has 16-bit characters
inline constexpr UINTN FMT_PRECISION_GIVEN = 0x0800;  // '.'
inline constexpr UINTN FMT_NUMBER = 0x1000;           // the item is a number: its precision fill is zeros
inline constexpr UINTN FMT_VALUE_UNSIGNED = 0x4000;   // %u

// The engine's own frame holds this much scratch text: converted digits, a status, a GUID or a time.
inline constexpr UINTN FORMAT_SCRATCH_SIZE = 38;

// One item of output: a literal run, a line end or the text of a directive.
struct FORMAT_ITEM {
  UINTN Flags;        // the caller modes and the directive's attributes
  UINT32 Width;
  UINT32 Precision;
  const UINT8 *Text;  // 8-bit characters, or 16-bit ones (low byte first) with FMT_ARGUMENT_WIDE
  UINT32 Count;       // a number's characters, its sign included; a text's are counted by the output stage
};

// A number's sign character ('+', ' ' or '-') rides in the flags word above the flag bits; 0 for none.
inline constexpr UINT32 FMT_SIGN_SHIFT = 16;

// Where the output goes. Written counts characters stored (or, in count-only mode, that would be), and
// Limit is BufferSize - 1, the last character being kept for the terminator: the bound is computed in
// integers, never as an address past the buffer.
struct FORMAT_OUTPUT {
  UINT8 *Buffer;
  UINT32 Written;
  UINT32 Limit;
  UINTN Modes;  // the caller modes
};

// The output stage.
inline bool OutputFull(const FORMAT_OUTPUT &Output) {
  return (Output.Modes & FMT_COUNT_ONLY) == 0 && Output.Written >= Output.Limit;
}
void WriteItem(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item);
void WriteAnyText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINT32 Length, UINTN Step);

// Length characters of Text, Step bytes each. An 8-bit text into a bounded 8-bit buffer, the common
// case, is a plain byte copy here; any other goes through the general store loop.
inline void WriteText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINT32 Length, UINTN Step) {
  if (Step != 1 || (Output.Modes & (FMT_COUNT_ONLY | FMT_OUTPUT_WIDE)) != 0) {
    WriteAnyText(Output, Text, Length, Step);
    return;
  }
  const UINT32 Room = Output.Limit - Output.Written;
  const UINT32 Stores = Length < Room ? Length : Room;
  UINT8 *Position = Output.Buffer + Output.Written;
  Output.Written += Stores;
  for (UINT32 Index = 0; Index < Stores; ++Index) {
    Position[Index] = Text[Index];
  }
}
UINTN WriteTerminator(FORMAT_OUTPUT &Output);

// The converters: each sets the text of its item, a constant or one written into Scratch.
void NumberText(FORMAT_ITEM &Item, UINT64 Value, CHAR8 *Scratch);
const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch);
const UINT8 *GuidText(const UINT8 *Guid, CHAR8 *Scratch);
const UINT8 *TimeText(const UINT8 *Time, CHAR8 *Scratch);

// The status names, each the zero-terminated row of its number, packed one after the other: row N of
// mWarningNames names the warning N (0 to 5), row N - 1 of mErrorNames the error N (bit 31 set, 1 to 33).
extern const CHAR8 mWarningNames[];
extern const CHAR8 mErrorNames[];

extern const CHAR8 mHexDigits[16];
extern const CHAR8 mNullString[];
