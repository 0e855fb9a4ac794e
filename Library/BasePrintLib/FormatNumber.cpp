// The converter of %d, %u, %x, %X and %p: the sign and the digits in the scratch buffer, and the
// character count and precision that the output stage pads.
#include "FormatInternal.h"

#include <Library/BaseLib.h>

const CHAR8 mHexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

namespace {

// Stores the digits of Value, least significant first, from the end of Scratch backwards behind a
// terminator, so that they read forwards from the returned most significant one; 0 gives "0". Grouped,
// a ',' goes in front of every fourth digit counted from the right: 1234567 -> "1,234,567".
CHAR8 *ValueToReversedDigits(CHAR8 *Scratch, UINT64 Value, UINT32 Radix, bool Grouped) {
  CHAR8 *Digit = Scratch + FORMAT_SCRATCH_SIZE - 1;
  *Digit = '\0';
  UINT32 High = static_cast<UINT32>(Value >> 32);
  UINT32 Low = static_cast<UINT32>(Value);
  UINT32 InGroup = 0;
  do {
    // Value / Radix in two 32-bit steps, the high half first; its remainder leads the low half.
    UINT32 Remainder = High % Radix;
    High /= Radix;
    Low = DivisionStep(Low, Radix, Remainder);
    if (Grouped && InGroup++ == 3) {
      *--Digit = ',';
      InGroup = 1;
    }
    *--Digit = mHexDigits[Remainder];
  } while ((High | Low) != 0);
  return Digit;
}

}  // namespace

// Value is the argument as the scan took it: 64 bits with FMT_VALUE_64, else 32 bits sign-extended.
// The converter's answers: the text, the precision that the output stage fills to, FMT_NUMBER,
// FMT_SIGNED with a sign, and FMT_COMPOSED_FIELD when the width or the precision is larger than the
// text; it writes no other bit.
void NumberText(FORMAT_ITEM &Item, CHAR8 *Scratch, UINT64 Value) {
  UINTN Flags = Item.Flags;
  CHAR8 Sign = 0;
  if ((Flags & FMT_SIGN_SPACE) != 0) {
    Sign = ' ';
  }
  if ((Flags & (FMT_SIGN_PLUS | FMT_VALUE_UNSIGNED)) == FMT_SIGN_PLUS) {
    Sign = '+';  // '+' wins over ' '; %u has no '+'
  }
  UINT32 Radix = 10;
  if ((Flags & FMT_HEX) != 0) {
    // Hexadecimal: no grouping; the sign flags apply ("%+x", 31 -> "+1F").
    Radix = 16;
    Flags &= ~FMT_GROUP_COMMA;
  } else if ((Flags & FMT_GROUP_COMMA) != 0) {
    // Grouped decimals are never zero-filled and take the precision 1: "%0,10d", 1234567 -> " 1,234,567".
    Flags &= ~FMT_ZERO_FILL;
    Item.Precision = 1;
  }
  if ((Flags & (FMT_HEX | FMT_VALUE_UNSIGNED)) == 0) {
    if (static_cast<INT64>(Value) < 0) {
      Sign = '-';
      Value = 0 - Value;  // the most negative value stays itself, read without sign
    }
  } else if ((Flags & FMT_VALUE_64) == 0) {
    Value = static_cast<UINT32>(Value);  // a 32-bit %u, %x, %X or %p has no sign to extend
  }

  CHAR8 *Text = ValueToReversedDigits(Scratch, Value, Radix, (Flags & FMT_GROUP_COMMA) != 0);
  UINT32 Count = static_cast<UINT32>(Scratch + FORMAT_SCRATCH_SIZE - 1 - Text);
  if (Value == 0 && Item.Precision == 0) {
    Count = 0;  // "%.0d", 0 -> "": the text starts at its terminator
    ++Text;
  }
  UINTN Answers = FMT_NUMBER;
  if (Sign != 0) {
    // The sign is the text's first character and raises the precision with it: "%+.3d", 7 -> "+007".
    *--Text = Sign;
    ++Count;
    ++Item.Precision;
    Answers |= FMT_SIGNED;
  }
  // Zero fill to a width becomes the precision, sign included, unless the item is left-aligned or has
  // a precision of its own: "%+05d", 1 -> "+0001"; "%08.3d", 5 -> "     005".
  if ((Flags & (FMT_ZERO_FILL | FMT_WIDTH_GIVEN | FMT_LEFT_ALIGN | FMT_PRECISION_GIVEN)) ==
      (FMT_ZERO_FILL | FMT_WIDTH_GIVEN)) {
    Item.Precision = Item.Width;
  }
  if (Item.Width > Count || Item.Precision > Count) {
    Answers |= FMT_COMPOSED_FIELD;
  }
  Item.Flags = (Item.Flags & ~FMT_COMPOSED_FIELD) | Answers;
  Item.Text = reinterpret_cast<const UINT8 *>(Text);
}
