// The text of %d, %u, %x, %X and %p: the sign, the radix, the digits in the scratch buffer (least
// significant first) and the character count that the output stage pads and copies. Inline, so that
// the scan keeps the item in registers.
#pragma once

#include "FormatInternal.h"

#include <Library/BaseLib.h>

// The decimal digits of Value after Digit, least significant first, two per division; returns the
// position of the most significant one.
FORMAT_INLINE CHAR8 *DecimalDigits(CHAR8 *Digit, UINT32 Value) {
  while (Value >= 100) {
    UINT32 Pair = Value % 100;
    Value /= 100;
    __builtin_memcpy(Digit + 1, &mDecimalPairs.Digits[2 * Pair], 2);
    Digit += 2;
  }
  if (Value >= 10) {
    __builtin_memcpy(Digit + 1, &mDecimalPairs.Digits[2 * Value], 2);
    return Digit + 2;
  }
  *++Digit = static_cast<CHAR8>('0' + Value);
  return Digit;
}

// Exactly nine decimal digits of Value (below 10^9), leading zeros included.
FORMAT_INLINE CHAR8 *NineDecimalDigits(CHAR8 *Digit, UINT32 Value) {
  for (int Pairs = 0; Pairs < 4; ++Pairs) {
    UINT32 Pair = Value % 100;
    Value /= 100;
    __builtin_memcpy(Digit + 1, &mDecimalPairs.Digits[2 * Pair], 2);
    Digit += 2;
  }
  *++Digit = static_cast<CHAR8>('0' + Value);
  return Digit;
}

// Two hexadecimal digits per step; a last step whose upper digit is a leading zero takes it back.
FORMAT_INLINE CHAR8 *HexDigits(CHAR8 *Digit, UINT32 Value) {
  UINT32 Byte;
  do {
    Byte = Value & 0xFF;
    Digit[1] = mHexDigits[Byte & 0xF];
    Digit[2] = mHexDigits[Byte >> 4];
    Digit += 2;
    Value >>= 8;
  } while (Value != 0);
  return Byte < 0x10 ? Digit - 1 : Digit;
}

// Stores a zero byte at Scratch[0] and the digits of Value after it, least significant first; returns
// the position of the most significant digit. Radix is 10 or 16.
FORMAT_INLINE CHAR8 *ValueToReversedDigits(CHAR8 *Scratch, UINT64 Value, UINT32 Radix) {
  *Scratch = '\0';
  CHAR8 *Digit = Scratch;
  UINT32 High = static_cast<UINT32>(Value >> 32);
  if (Radix == 16) {
    // Each hexadecimal digit is four bits of the value: the low half gives eight, the high half the rest.
    if (High == 0) {
      return HexDigits(Digit, static_cast<UINT32>(Value));
    }
    UINT32 Low = static_cast<UINT32>(Value);
    for (int Nibble = 0; Nibble < 8; ++Nibble, Low >>= 4) {
      *++Digit = mHexDigits[Low & 0xF];
    }
    return HexDigits(Digit, High);
  }
  // A value with an upper half gives nine digits per long division, the rest 32-bit arithmetic: the
  // same digits as dividing by ten each time.
  while (High != 0) {
    UINT32 Remainder;
    Value = DivU64x32Remainder(Value, 1000000000, &Remainder);
    Digit = NineDecimalDigits(Digit, Remainder);
    High = static_cast<UINT32>(Value >> 32);
  }
  return DecimalDigits(Digit, static_cast<UINT32>(Value));
}

// The digits of a 32-bit value, as ValueToReversedDigits stores them.
FORMAT_INLINE CHAR8 *ValueToReversedDigits(CHAR8 *Scratch, UINT32 Value, UINT32 Radix) {
  *Scratch = '\0';
  return Radix == 16 ? HexDigits(Scratch, Value) : DecimalDigits(Scratch, Value);
}

// The text of a number directive whose attributes Item holds. VALUE is UINT64 for a 64-bit argument
// (FMT_VALUE_64) and UINT32 otherwise: a 32-bit argument is sign-extended for %d and taken without
// sign for %u, %x, %X and %p, so its sign and magnitude need no 64-bit arithmetic.
template <typename VALUE>
FORMAT_INLINE void NumberText(FORMAT_ITEM &Item, VALUE Value, CHAR8 *Scratch) {
  constexpr UINT32 SignBit = sizeof(VALUE) * 8 - 1;
  UINTN Flags = Item.Flags;
  UINT32 Sign = 0;
  if ((Flags & (FMT_SIGN_PLUS | FMT_SIGN_SPACE)) != 0) {
    Sign = (Flags & FMT_SIGN_PLUS) != 0 ? '+' : ' ';  // '+' wins over ' '
  }

  UINT32 Radix = 16;
  if ((Flags & FMT_HEX) != 0) {
    Flags &= ~FMT_GROUP_COMMA;
  } else {
    Radix = 10;
    if ((Flags & FMT_GROUP_COMMA) != 0) {
      Flags &= ~FMT_ZERO_FILL;
      Item.Precision = 1;
    }
    if ((Flags & FMT_VALUE_UNSIGNED) == 0 && (Value >> SignBit) != 0) {
      Sign = '-';
      Value = 0 - Value;  // the most negative value stays itself, read without sign
    }
  }

  CHAR8 *MostSignificant = ValueToReversedDigits(Scratch, Value, Radix);
  UINT32 Count = static_cast<UINT32>(MostSignificant - Scratch);
  if (Value == 0 && Item.Precision == 0) {
    Count = 0;
  }
  Item.GroupCounter = 0;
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

  Item.Sign = Sign;
  Item.Count = Count;
  Item.Text = reinterpret_cast<const UINT8 *>(MostSignificant);
  Item.Flags = Flags | FMT_ARGUMENT_BACKWARD;
  if ((Flags & (FMT_ZERO_FILL | FMT_WIDTH_GIVEN | FMT_LEFT_ALIGN | FMT_PRECISION_GIVEN)) ==
      (FMT_ZERO_FILL | FMT_WIDTH_GIVEN)) {
    Item.Precision = Item.Width;
  }
}
