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

FORMAT_INLINE CHAR8 *HexDigits(CHAR8 *Digit, UINT32 Value) {
  do {
    *++Digit = mHexDigits[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  return Digit;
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

// The value of a number directive from the argument list: 64 bits with FMT_VALUE_64; otherwise 32 bits,
// sign-extended for %d and without sign for %u, %x, %X and %p, whose upper half is clear.
FORMAT_INLINE UINT64 NumberArgument(UINTN Flags, va_list &Arguments) {
  if ((Flags & FMT_VALUE_64) != 0) {
    return va_arg(Arguments, UINT64);
  }
  UINT32 Value = va_arg(Arguments, UINT32);
  if ((Flags & (FMT_HEX | FMT_VALUE_UNSIGNED)) != 0) {
    return Value;
  }
  return static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(Value)));
}

// Value as NumberArgument took it.
FORMAT_INLINE void NumberText(FORMAT_ITEM &Item, UINT64 Value, CHAR8 *Scratch) {
  UINTN Flags = Item.Flags;
  UINT32 Sign = 0;
  if ((Flags & (FMT_SIGN_PLUS | FMT_SIGN_SPACE)) != 0) {
    Sign = (Flags & FMT_SIGN_PLUS) != 0 ? '+' : ' ';  // '+' wins over ' '
  }

  CHAR8 *MostSignificant;
  if ((Flags & FMT_HEX) != 0) {
    Flags &= ~FMT_GROUP_COMMA;
    MostSignificant = ValueToReversedDigits(Scratch, Value, 16);
  } else {
    if ((Flags & FMT_GROUP_COMMA) != 0) {
      Flags &= ~FMT_ZERO_FILL;
      Item.Precision = 1;
    }
    if ((Flags & FMT_VALUE_UNSIGNED) == 0 && static_cast<INT64>(Value) < 0) {
      Sign = '-';
      Value = 0 - Value;
    }
    MostSignificant = ValueToReversedDigits(Scratch, Value, 10);
  }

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
