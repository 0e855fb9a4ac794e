// The text of %d, %u, %x, %X and %p: the sign, the radix, the digits in the scratch buffer (least
// significant first) and the character count that the output stage pads and copies.
#include "FormatInternal.h"

#include <Library/BaseLib.h>

const CHAR8 mHexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

CHAR8 *ValueToReversedDigits(CHAR8 *Scratch, UINT64 Value, UINT32 Radix) {
  *Scratch = '\0';
  // The long division is needed only while the value has an upper half; the rest of the digits come
  // from 32-bit arithmetic, which gives the same digits for less work.
  while ((Value >> 32) != 0) {
    UINT32 Remainder;
    Value = DivU64x32Remainder(Value, Radix, &Remainder);
    *++Scratch = mHexDigits[Remainder];
  }
  UINT32 Rest = static_cast<UINT32>(Value);
  if (Radix == 16) {
    do {
      *++Scratch = mHexDigits[Rest & 0xF];
      Rest >>= 4;
    } while (Rest != 0);
  } else if (Radix == 10) {
    do {
      *++Scratch = mHexDigits[Rest % 10];
      Rest /= 10;
    } while (Rest != 0);
  } else {
    do {
      UINT32 Remainder;
      Rest = static_cast<UINT32>(DivU64x32Remainder(Rest, Radix, &Remainder));
      *++Scratch = mHexDigits[Remainder];
    } while (Rest != 0);
  }
  return Scratch;
}

void NumberText(FORMAT_ITEM &Item, UINT64 Value, CHAR8 *Scratch) {
  UINTN Flags = Item.Flags;
  UINT8 Sign = 0;
  if ((Flags & FMT_SIGN_SPACE) != 0) {
    Sign = ' ';
  }
  if ((Flags & FMT_SIGN_PLUS) != 0) {
    Sign = '+';
  }

  UINT32 Radix;
  if ((Flags & FMT_HEX) != 0) {
    Radix = 16;
    Flags &= ~FMT_GROUP_COMMA;
    if ((Flags & FMT_VALUE_64) == 0) {
      Value &= 0xFFFFFFFF;
    }
  } else {
    Radix = 10;
    if ((Flags & FMT_GROUP_COMMA) != 0) {
      Flags &= ~FMT_ZERO_FILL;
      Item.Precision = 1;
    }
    if (static_cast<INT64>(Value) < 0 && (Flags & FMT_VALUE_UNSIGNED) == 0) {
      Sign = '-';
      Value = 0 - Value;
    } else if ((Flags & FMT_VALUE_UNSIGNED) != 0 && (Flags & FMT_VALUE_64) == 0) {
      Value &= 0xFFFFFFFF;
    }
  }

  CHAR8 *MostSignificant = ValueToReversedDigits(Scratch, Value, Radix);
  UINT32 Count = static_cast<UINT32>(MostSignificant - Scratch);
  if (Value == 0 && Item.Precision == 0) {
    Count = 0;
  }
  if ((Flags & FMT_GROUP_COMMA) != 0) {
    // Only grouped digits use the counter; the first group may hold fewer than three.
    Item.GroupCounter = (3 - Count % 3) % 3;
    if (Count > 0) {
      Count += (Count - 1) / 3;
    }
  }
  if (Sign != 0) {
    ++Count;
    ++Item.Precision;
  }

  Item.Numeric = TRUE;
  Item.Sign = Sign;
  Item.Count = Count;
  Item.Text = reinterpret_cast<const UINT8 *>(MostSignificant);
  Item.Flags = Flags | FMT_ARGUMENT_BACKWARD;
  if ((Flags & (FMT_ZERO_FILL | FMT_WIDTH_GIVEN)) == (FMT_ZERO_FILL | FMT_WIDTH_GIVEN) &&
      (Flags & (FMT_LEFT_ALIGN | FMT_PRECISION_GIVEN)) == 0) {
    Item.Precision = Item.Width;
  }
}
