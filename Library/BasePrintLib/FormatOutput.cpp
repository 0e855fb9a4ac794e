// The output stage: the only part of the engine that knows where the buffer ends, how wide an output
// character is and whether anything is written at all. Three primitives reach the buffer: a text, a run
// of one character and the terminator; every store is bounded by Limit, and in count-only mode each
// adds its characters to Written by arithmetic, however long the fill.
#include "FormatInternal.h"

namespace {

// The character at Text, 8-bit or 16-bit (low byte first, at any alignment).
UINT32 CharacterAt(const UINT8 *Text, UINTN Step) { return Step == 1 ? Text[0] : Text[0] | (Text[1] << 8); }

// Stores Count characters (none when Count < 1), stopping at the last character of the buffer: those of
// Text, Step bytes each, or Character repeated when Text is null. Into 8-bit output only the low byte
// of a character is written, into 16-bit output both.
void FillCharacters(FORMAT_OUTPUT &Output, INT32 Count, UINT32 Character, const UINT8 *Text, UINTN Step) {
  if (Count < 1) {
    return;
  }
  if ((Output.Modes & FMT_COUNT_ONLY) != 0) {
    Output.Written += static_cast<UINT32>(Count);
    return;
  }
  const UINT32 Room = Output.Limit - Output.Written;
  UINT32 Stores = static_cast<UINT32>(Count) < Room ? static_cast<UINT32>(Count) : Room;
  const UINT32 Shift = (Output.Modes & FMT_OUTPUT_WIDE) != 0 ? 1 : 0;
  UINT8 *Position = Output.Buffer + (Output.Written << Shift);
  Output.Written += Stores;
  for (; Stores > 0; --Stores) {
    if (Text != nullptr) {
      Character = CharacterAt(Text, Step);
      Text += Step;
    }
    // In 8-bit output the second store repeats the first, at the same place.
    Position[0] = static_cast<UINT8>(Character);
    Position[Shift] = static_cast<UINT8>(Character >> (Shift * 8));
    Position += 1 + Shift;
  }
}

// A run of one character; most fills of an item are empty, and are left at once.
inline void WriteRun(FORMAT_OUTPUT &Output, UINT32 Character, INT32 Count) {
  if (Count > 0) {
    FillCharacters(Output, Count, Character, nullptr, 1);
  }
}

// Characters of Text before its terminator; with a precision, no more than Limit. Counted in integers:
// Limit may be any 32-bit number, and Text + Limit may lie beyond the end of the address space.
UINT32 TextLength(const UINT8 *Text, UINTN Step, bool Limited, UINT32 Limit) {
  UINT32 Length = 0;
  if (Step == 1 && !Limited) {
    while (Text[Length] != 0) {
      ++Length;
    }
    return Length;
  }
  while ((!Limited || Length < Limit) && CharacterAt(Text + Length * Step, Step) != 0) {
    ++Length;
  }
  return Length;
}

}  // namespace

void WriteAnyText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINT32 Length, UINTN Step) {
  FillCharacters(Output, static_cast<INT32>(Length), 0, Text, Step);
}

// An item is its width fill, its sign, its precision fill and its text, then the width fill of a
// left-aligned item. The field is as wide as the largest of width, precision and text:
//   "%5.3d", 42   -> "  042"  (precision 3 > 2 digits: one zero; width 5 > 3: two spaces)
//   "%-8.5a", "abc" -> "  abc   "  (a text's precision fill is spaces, in front even when left-aligned)
//   "%+.0d", 0    -> "+"  (no digit for 0 at precision 0; the sign counts as a character of the field)
// Fills are signed 32-bit counts: a width or precision that is not larger writes nothing.
void WriteItem(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item) {
  const UINTN Flags = Item.Flags;
  const UINTN Step = (Flags & FMT_ARGUMENT_WIDE) != 0 ? 2 : 1;
  UINT32 Copied;
  INT32 WidthFill = 0;
  if ((Flags & (FMT_ARGUMENT_WIDE | FMT_WIDTH_GIVEN | FMT_PRECISION_GIVEN | FMT_NUMBER)) == 0) {
    // An 8-bit text with neither width nor precision: its precision is 0 or 1, so only an empty text
    // gets a fill, of one space ("%c", 0 -> " ").
    Copied = TextLength(Item.Text, 1, false, 0);
    WriteRun(Output, ' ', static_cast<INT32>(Item.Precision - Copied));
  } else {
    UINT32 Count = Item.Count;
    if ((Flags & FMT_NUMBER) == 0) {
      Count = TextLength(Item.Text, Step, (Flags & FMT_PRECISION_GIVEN) != 0, Item.Precision);
    }
    const UINT32 Precision = Item.Precision > Count ? Item.Precision : Count;
    if ((Flags & FMT_WIDTH_GIVEN) != 0) {
      WidthFill = static_cast<INT32>(Item.Width - Precision);
    }
    if ((Flags & FMT_LEFT_ALIGN) == 0) {
      WriteRun(Output, ' ', WidthFill);
      WidthFill = 0;
    }
    Copied = Count;
    if (const UINT32 Sign = Flags >> FMT_SIGN_SHIFT; Sign != 0) {
      WriteRun(Output, Sign, 1);
      --Copied;
    }
    WriteRun(Output, (Flags & FMT_NUMBER) != 0 ? '0' : ' ', static_cast<INT32>(Precision - Count));
  }
  WriteText(Output, Item.Text, Copied, Step);
  WriteRun(Output, ' ', WidthFill);
}

// The terminator always fits, in the character kept for it. Returns the characters written, or counted,
// before it; a count of bytes that wraps at 2^32 wraps the same way here.
UINTN WriteTerminator(FORMAT_OUTPUT &Output) {
  const UINT32 Shift = (Output.Modes & FMT_OUTPUT_WIDE) != 0 ? 1 : 0;
  if ((Output.Modes & FMT_COUNT_ONLY) != 0) {
    return (Output.Written << Shift) >> Shift;
  }
  UINT8 *Position = Output.Buffer + (Output.Written << Shift);
  Position[0] = 0;
  Position[Shift] = 0;
  return Output.Written;
}
