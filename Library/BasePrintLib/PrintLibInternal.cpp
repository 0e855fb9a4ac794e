// The format engine: the checks at the start of a call, the scan of the format string and the parse of
// each directive into a FORMAT_ITEM. The converters give the items' texts; everything leaves through the
// output stage (FormatOutput.cpp).
#include "FormatInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

const CHAR8 mNullString[] = "<null string>";

namespace {

const CHAR8 mLineEnd[] = "\r\n";
const CHAR8 mCarriageReturn[] = "\r";

// The format character at Cursor, 8-bit or 16-bit (low byte first, at any alignment).
UINT32 FormatCharacter(const UINT8 *Cursor, UINTN Step) {
  return Step == 1 ? Cursor[0] : Cursor[0] | (Cursor[1] << 8);
}

// A character that the scan copies as it stands: anything but the end, '%' and the line-end characters.
// Those four all lie at or below '%', which most characters of a format are above.
bool IsLiteral(UINT32 Character) {
  return Character > '%' || (Character != 0 && Character != '%' && Character != '\n' && Character != '\r');
}

// The text of the line feed or carriage return just read; a partner that follows is consumed with it:
// "\n", "\n\r" and "\r\n" each give "\r\n", a lone "\r" stays itself.
const UINT8 *LineEndText(UINT32 Character, const UINT8 *&Cursor, UINTN Step) {
  UINT32 Partner = Character == '\n' ? '\r' : '\n';
  if (FormatCharacter(Cursor, Step) == Partner) {
    Cursor += Step;
  } else if (Character == '\r') {
    return reinterpret_cast<const UINT8 *>(mCarriageReturn);
  }
  return reinterpret_cast<const UINT8 *>(mLineEnd);
}

// The flag characters of a directive and the bits they set; digits and '*' are read apart.
const CHAR8 mFlagCharacters[] = "-+ ,lL.";
const UINT16 mFlagBits[] = {FMT_LEFT_ALIGN, FMT_SIGN_PLUS,  FMT_SIGN_SPACE,     FMT_GROUP_COMMA,
                            FMT_VALUE_64,   FMT_VALUE_64,   FMT_PRECISION_GIVEN};

UINTN FlagOf(UINT32 Character) {
  if (Character > '.' && Character != 'l' && Character != 'L') {
    return 0;  // every directive character
  }
  for (UINT32 Index = 0; Index < sizeof(mFlagBits) / sizeof(mFlagBits[0]); ++Index) {
    if (static_cast<UINT8>(mFlagCharacters[Index]) == Character) {
      return mFlagBits[Index];
    }
  }
  return 0;
}

// The checks at the start of a call, in their order; true when the call goes on to the scan.
bool CallAccepted(const void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format) {
  const bool CountOnly = (Flags & FMT_COUNT_ONLY) != 0;
  if (BufferSize > 0 && !CountOnly) {
    ASSERT((Buffer != ((void *) 0)));
    if (Buffer == nullptr) {
      return false;
    }
  }
  if (BufferSize > 0 || CountOnly) {
    ASSERT((Format != ((void *) 0)));
    if (Format == nullptr) {
      return false;
    }
  }
  if ((Flags & FMT_OUTPUT_WIDE) != 0) {
    DEBUG_CHECK(BufferSize <= PcdMaximumUnicodeStringLength,
                "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    if (BufferSize > PcdMaximumUnicodeStringLength) {
      return false;
    }
  }
  if ((Flags & FMT_FORMAT_WIDE) != 0) {
    UINTN FormatLength = StrnLenS(static_cast<const CHAR16 *>(Format), PcdMaximumUnicodeStringLength + 1);
    DEBUG_CHECK(FormatLength <= PcdMaximumUnicodeStringLength,
                "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
                "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    if (FormatLength > PcdMaximumUnicodeStringLength) {
      return false;
    }
  }
  return BufferSize > 0 || CountOnly;
}

// The scan of an accepted call, with the per-item state in its frame; the start of the call hands it
// its own arguments, so that it runs in their place.
[[gnu::noinline]] UINTN ScanFormat(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format,
                                   va_list Arguments) {
  const UINTN Modes = Flags & FMT_CALLER_MODES;
  FORMAT_OUTPUT Output = {static_cast<UINT8 *>(Buffer), 0, BufferSize - 1, Modes};
  const UINTN Step = (Modes & FMT_FORMAT_WIDE) != 0 ? 2 : 1;
  const UINT8 *Cursor = static_cast<const UINT8 *>(Format);
  CHAR8 Scratch[FORMAT_SCRATCH_SIZE];  // also a %c or directive character, as a 16-bit text
  UINT8 *const CharacterText = reinterpret_cast<UINT8 *>(Scratch);
  FORMAT_ITEM Item;

  for (;;) {
    UINT32 Character = FormatCharacter(Cursor, Step);
    if (Character == 0 || OutputFull(Output)) {
      break;
    }
    if (IsLiteral(Character)) {
      // Each literal character is an item that writes just itself, so a run of them goes out as one
      // text; the bound cuts the run where it would cut the items.
      const UINT8 *Run = Cursor;
      if (Step == 1) {
        do {
          ++Cursor;
        } while (IsLiteral(*Cursor));
      } else {
        do {
          Cursor += 2;
        } while (IsLiteral(FormatCharacter(Cursor, 2)));
      }
      WriteText(Output, Run, static_cast<UINT32>(Cursor - Run) / Step, Step);
      continue;
    }
    Cursor += Step;
    if (Character != '%') {
      // A line end of the format, with no directive's attributes: just its text.
      const UINT8 *Text = LineEndText(Character, Cursor, Step);
      WriteText(Output, Text, Text == reinterpret_cast<const UINT8 *>(mLineEnd) ? 2 : 1, 1);
      continue;
    }

    Item.Flags = Output.Modes;
    Item.Width = 0;
    Item.Precision = 1;
    {
      // Flags, widths and precisions up to the directive character. A run of digits, or a '*' with its
      // argument, gives the width until a '.' sets FMT_PRECISION_GIVEN, and the precision after it; a
      // later one replaces an earlier one. A '0' that starts a run sets FMT_ZERO_FILL before any '.'.
      UINT32 Value = 0;
      bool InDigits = false;
      for (;; Cursor += Step) {
        Character = FormatCharacter(Cursor, Step);
        if (Character - '0' <= 9) {
          if (!InDigits) {
            Value = 0;
            if (Character == '0' && (Item.Flags & FMT_PRECISION_GIVEN) == 0) {
              Item.Flags |= FMT_ZERO_FILL;
            }
          }
          Value = Value * 10 + (Character - '0');  // wraps at 2^32
          InDigits = true;
        } else {
          InDigits = false;
          if (Character == '*') {
            Value = va_arg(Arguments, UINT32);
          } else if (UINTN Flag = FlagOf(Character); Flag != 0) {
            Item.Flags |= Flag;
            continue;
          } else {
            break;
          }
        }
        if ((Item.Flags & FMT_PRECISION_GIVEN) != 0) {
          Item.Precision = Value;
        } else {
          Item.Width = Value;
          Item.Flags |= FMT_WIDTH_GIVEN;
        }
      }
      if (Character == 0) {
        // The format ends inside the directive: an empty item of precision 0, so only its width fill
        // goes out, and the scan is over.
        Item.Precision = 0;
        Item.Text = CharacterText;
        CharacterText[0] = 0;
        WriteItem(Output, Item);
        break;
      }
      Cursor += Step;
    }

    switch (Character) {
      case 'u':
        Item.Flags = (Item.Flags & ~FMT_SIGN_PLUS) | FMT_VALUE_UNSIGNED;
        goto Number;
      case 'p':
        Item.Flags &= ~(FMT_SIGN_PLUS | FMT_SIGN_SPACE | FMT_VALUE_64);
        [[fallthrough]];
      case 'X':
        Item.Flags |= FMT_ZERO_FILL;
        [[fallthrough]];
      case 'x':
        Item.Flags |= FMT_HEX;
        [[fallthrough]];
      case 'd':
      Number: {
        UINT64 Value = (Item.Flags & FMT_VALUE_64) != 0 ? va_arg(Arguments, UINT64)
                                                         : static_cast<UINT64>(va_arg(Arguments, INT32));
        NumberText(Item, Value, Scratch);
        break;
      }
      case 'a':
      case 's':
      case 'S': {
        const UINT8 *String = va_arg(Arguments, const UINT8 *);
        if (String == nullptr) {
          String = reinterpret_cast<const UINT8 *>(mNullString);  // 8-bit, also for %s and %S
        } else if (Character != 'a') {
          Item.Flags |= FMT_ARGUMENT_WIDE;
        }
        Item.Text = String;
        if ((Item.Flags & FMT_PRECISION_GIVEN) == 0) {
          Item.Precision = 0;  // an empty string writes nothing
        }
        break;
      }
      case 'g':
        Item.Text = GuidText(va_arg(Arguments, const UINT8 *), Scratch);
        break;
      case 't':
        Item.Text = TimeText(va_arg(Arguments, const UINT8 *), Scratch);
        break;
      case 'r':
        Item.Text = StatusText(va_arg(Arguments, EFI_STATUS), Scratch);
        break;
      case '\n':
      case '\r':
        Item.Text = LineEndText(Character, Cursor, Step);
        break;
      case 'c':
        Character = va_arg(Arguments, UINT32) & 0xFFFF;
        [[fallthrough]];
      default:
        // %c, and '%' or any character without a meaning, which prints itself: one 16-bit character, so
        // that it reaches a 16-bit output whole. A zero character is an empty text.
        CharacterText[0] = static_cast<UINT8>(Character);
        CharacterText[1] = static_cast<UINT8>(Character >> 8);
        CharacterText[2] = 0;
        CharacterText[3] = 0;
        Item.Text = CharacterText;
        Item.Flags |= FMT_ARGUMENT_WIDE;
        break;
    }
    WriteItem(Output, Item);
  }
  return WriteTerminator(Output);
}

}  // namespace

UINTN FormatToBuffer(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, va_list Arguments) {
  if (!CallAccepted(Buffer, BufferSize, Flags, Format)) {
    return 0;
  }
  // A tail call: the scan's frame takes the place of this one, not a place below it.
  [[clang::musttail]] return ScanFormat(Buffer, BufferSize, Flags, Format, Arguments);
}

UINTN FormatText(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count = FormatToBuffer(Buffer, BufferSize, 0, Format, Arguments);
  va_end(Arguments);
  return Count;
}

UINTN FormatTextWithFlags(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count = FormatToBuffer(Buffer, BufferSize, Flags, Format, Arguments);
  va_end(Arguments);
  return Count;
}
