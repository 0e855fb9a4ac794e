// The output stage: the only part of the engine that knows where the buffer ends, how wide an output
// character is and whether anything is written at all. Two primitives reach the buffer: FillCharacters
// (a text, or a run of one character) and the terminator (WriteTerminator, in FormatInternal.h); every
// store is bounded by Limit, and in count-only mode each adds its characters to Written by arithmetic,
// however long the fill.
#include "FormatInternal.h"

namespace {

// What a run repeats: spaces, or a number's zeros.
const CHAR8 mFillCharacters[] = {' ', '0'};

// Characters of Text before its terminator, at most Limit (Step bytes each). Counted in integers: Limit
// may be any 32-bit number, and Text + Limit may lie beyond the end of the address space.
UINT32 TextLength(const UINT8 *Text, UINTN Step, UINT32 Limit) {
  UINT32 Length = 0;
  // A character is zero when its bytes are: its only byte, or its two bytes ORed together.
  for (; Length < Limit && (Text[0] | Text[Step - 1]) != 0; Text += Step) {
    ++Length;
  }
  return Length;
}

// Count spaces, or zeros with Zeros; nothing when Count < 1.
void WriteRun(FORMAT_OUTPUT &Output, INT32 Count, bool Zeros) {
  if (Count > 0) {
    FillCharacters(Output, reinterpret_cast<const UINT8 *>(mFillCharacters + Zeros), static_cast<UINT32>(Count), 0,
                   false);
  }
}

}  // namespace

// Any text into any output: 16-bit characters or output, runs and count-only mode, where the text's
// characters are counted and nothing is stored (a run is counted by arithmetic, however long). Into
// 8-bit output only the low byte of a character is written, into 16-bit output both bytes. 8-bit
// characters into bounded 8-bit output, the common case, are a plain byte copy.
UINT32 FillCharacters(FORMAT_OUTPUT &Output, const UINT8 *Text, UINT32 Count, UINTN Step, bool FormatRun) {
  const UINTN Modes = Output.Modes;
  const UINT32 Written = Output.Written;
  UINT32 Taken = 0;
  if ((Modes & FMT_COUNT_ONLY) == 0) {
    const UINT32 Room = Output.Limit - Written;
    if (Count > Room) {
      Count = Room;
    }
  }
  if ((Modes & (FMT_COUNT_ONLY | FMT_OUTPUT_WIDE)) == 0 && Step == 1) {
    UINT8 *const Position = Output.Buffer + Written;
    for (; Taken < Count; ++Taken) {
      const UINT8 Character = Text[Taken];
      if (EndsText(Character, FormatRun)) {
        break;
      }
      Position[Taken] = Character;
    }
    Output.Written = Written + Taken;
    return Taken;
  }
  const bool Wide = (Modes & FMT_OUTPUT_WIDE) != 0;
  const bool Stores = (Modes & FMT_COUNT_ONLY) == 0;
  if (!Stores && Step == 0) {
    Output.Written = Written + Count;
    return Count;
  }
  for (; Taken < Count; ++Taken) {
    const UINT32 Character = CharacterAt(Text, Step);
    if (EndsText(Character, FormatRun)) {
      break;
    }
    Text += Step;
    if (Stores) {
      UINT8 *const Position = Output.Buffer + ((Written + Taken) << Wide);
      Position[0] = static_cast<UINT8>(Character);
      if (Wide) {
        Position[1] = static_cast<UINT8>(Character >> 8);
      }
    }
  }
  Output.Written = Written + Taken;
  return Taken;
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
  const UINT8 *Text = Item.Text;
  UINT32 Count = 0xFFFFFFFF;  // a text ends at its terminator
  if ((Flags & (FMT_NUMBER | FMT_PRECISION_GIVEN | FMT_LEFT_ALIGN)) == FMT_LEFT_ALIGN) {
    // A left-aligned text without a precision: its fill follows it, so the one pass that copies the text
    // measures it too (no such text is shorter than its precision, 0 for a string, else 1).
    Count = FillCharacters(Output, Text, Count, Step, false);
    WriteRun(Output, static_cast<INT32>(Item.Width - (Item.Precision > Count ? Item.Precision : Count)), false);
    return;
  }
  // A number's precision is its least count of digits; a text's, its greatest count of characters.
  Count = TextLength(Text, Step, (Flags & (FMT_NUMBER | FMT_PRECISION_GIVEN)) == FMT_PRECISION_GIVEN ? Item.Precision
                                                                                                     : Count);
  const UINT32 Precision = Item.Precision > Count ? Item.Precision : Count;
  INT32 WidthFill = 0;
  if ((Flags & FMT_WIDTH_GIVEN) != 0) {
    WidthFill = static_cast<INT32>(Item.Width - Precision);
  }
  if ((Flags & FMT_LEFT_ALIGN) == 0) {
    WriteRun(Output, WidthFill, false);
    WidthFill = 0;
  }
  UINT32 Copied = Count;
  if ((Flags & FMT_SIGNED) != 0) {
    FillCharacters(Output, Text++, 1, 1, false);
    --Copied;
  }
  WriteRun(Output, static_cast<INT32>(Precision - Count), (Flags & FMT_NUMBER) != 0);
  FillCharacters(Output, Text, Copied, Step, false);
  WriteRun(Output, WidthFill, false);
}
