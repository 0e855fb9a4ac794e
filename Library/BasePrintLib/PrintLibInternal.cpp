// The format engine: the checks at the start of a call, the scan of the format string and the parse of
// each directive. Directive texts come from FormatNumber.h and the Format*.cpp files; everything leaves
// through the output stage (FormatOutput.h), which alone knows the buffer, its bound and the character
// size.
#include "FormatNumber.h"
#include "FormatOutput.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

const CHAR8 mNullString[] = "<null string>";

namespace {

const CHAR8 mLineEnd[] = "\r\n";
const CHAR8 mCarriageReturn[] = "\r";

// The format character at Cursor, 8-bit or 16-bit (low byte first, at any alignment).
inline UINT32 FormatCharacter(const UINT8 *Cursor, UINTN Step) {
  return Step == 1 ? Cursor[0] : static_cast<UINT32>(Cursor[0] | (Cursor[1] << 8));
}

// A character that the scan copies as it stands: anything but the end, '%' and the line-end characters.
// Those four are all at or below '%', and below ' ' only the end and the line ends are.
inline bool IsLiteral(UINT32 Character) {
  if (Character > '%') {
    return true;
  }
  if (Character >= ' ') {
    return Character != '%';
  }
  constexpr UINT32 Stops = (1u << '\0') | (1u << '\n') | (1u << '\r');
  return ((Stops >> Character) & 1) == 0;
}

// The text of a line feed or carriage return at Cursor - Step; consumes its partner if it follows.
const CHAR8 *LineEndText(UINT32 Character, const UINT8 *&Cursor, UINTN Step) {
  UINT32 Next = FormatCharacter(Cursor, Step);
  if (Character == '\n') {
    if (Next == '\r') {
      Cursor += Step;
    }
    return mLineEnd;
  }
  if (Next == '\n') {
    Cursor += Step;
    return mLineEnd;
  }
  return mCarriageReturn;
}

// A single 16-bit character as a text with its terminator: %c, and a directive character that prints
// itself.
const UINT8 *CharacterText(UINT8 (&Text)[4], UINT32 Character) {
  Text[0] = static_cast<UINT8>(Character);
  Text[1] = static_cast<UINT8>(Character >> 8);
  Text[2] = 0;
  Text[3] = 0;
  return Text;
}

// The scan over one call's format, with its output stage. The common call's instance gets the caller
// modes as constants; the other takes them from Flags.
template <typename MODES>
FORMAT_INLINE UINTN ScanFormat(FORMAT_OUTPUT<MODES> Output, const void *Buffer, UINTN Flags, const UINT8 *Cursor,
                               va_list Arguments) {
  const UINTN Step = Output.FormatStep;
  CHAR8 Scratch[FORMAT_SCRATCH_SIZE];
  UINT8 CharacterBuffer[4];  // a %c character, or a directive character, as a 16-bit text
  FORMAT_ITEM Item;

  for (;;) {
    UINT32 Character = FormatCharacter(Cursor, Step);
    if (Character == 0 || Output.Full()) {
      break;
    }

    if (IsLiteral(Character)) {
      // A literal character is an item of its own that writes just itself, so a run of them goes out
      // in one copy; the bound cuts the run where it would cut the items.
      const UINT8 *Run = Cursor;
      if (Step == 1) {
        do {
          ++Cursor;
        } while (IsLiteral(*Cursor));
        Output.WriteNarrowText(Run, static_cast<UINTN>(Cursor - Run));
      } else {
        do {
          Cursor += 2;
        } while (IsLiteral(FormatCharacter(Cursor, 2)));
        Output.WriteWideText(Run, static_cast<UINTN>(Cursor - Run) / 2);
      }
      // The character that ended the run is the end, a '%' or a line end: it is handled here.
      Character = FormatCharacter(Cursor, Step);
      if (Character == 0 || Output.Full()) {
        break;
      }
    }

    Cursor += Step;
    if (Character != '%') {
      if (LineEndText(Character, Cursor, Step) == mLineEnd) {
        Output.WriteNarrowText(reinterpret_cast<const UINT8 *>(mLineEnd), 2);
      } else {
        Output.WriteNarrowText(reinterpret_cast<const UINT8 *>(mCarriageReturn), 1);
      }
      continue;
    }

    // The directive's attributes, width and precision; the text routines set the rest of the item.
    Item.Flags = Flags & FMT_CALLER_MODES;
    Item.Width = 0;
    Item.Precision = 1;

    // Flags, widths and precisions, up to the directive character or the end of the format. Digits and
    // '*' give the width until a '.' sets FMT_PRECISION_GIVEN, and the precision after it.
    Character = FormatCharacter(Cursor, Step);
    while (Character < 'A' || Character == 'l' || Character == 'L') {
      UINT32 Value;
      if (Character - '0' <= 9) {
        if (Character == '0' && (Item.Flags & FMT_PRECISION_GIVEN) == 0) {
          Item.Flags |= FMT_ZERO_FILL;
        }
        Value = 0;
        do {
          Value = Value * 10 + (Character - '0');
          Cursor += Step;
          Character = FormatCharacter(Cursor, Step);
        } while (Character - '0' <= 9);
      } else {
        UINTN Flag = 0;
        switch (Character) {
          case '-':
            Flag = FMT_LEFT_ALIGN;
            break;
          case '+':
            Flag = FMT_SIGN_PLUS;
            break;
          case ' ':
            Flag = FMT_SIGN_SPACE;
            break;
          case ',':
            Flag = FMT_GROUP_COMMA;
            break;
          case 'l':
          case 'L':
            Flag = FMT_VALUE_64;
            break;
          case '.':
            Flag = FMT_PRECISION_GIVEN;
            break;
          case '*':
            break;
          default:
            goto DirectiveCharacter;  // the directive character, or the end of the format
        }
        Cursor += Step;
        if (Character != '*') {
          Item.Flags |= Flag;
          Character = FormatCharacter(Cursor, Step);
          continue;
        }
        Value = va_arg(Arguments, UINT32);
        Character = FormatCharacter(Cursor, Step);
      }
      if ((Item.Flags & FMT_PRECISION_GIVEN) != 0) {
        Item.Precision = Value;
      } else {
        Item.Width = Value;
        Item.Flags |= FMT_WIDTH_GIVEN;
      }
    }
  DirectiveCharacter:

    if (Character == 0) {
      // The format ends inside the directive: the item is empty, with the precision 0, so only its
      // width fill goes out, and the scan is over.
      if ((Item.Flags & FMT_WIDTH_GIVEN) != 0) {
        Output.Fill(static_cast<INT32>(Item.Width), ' ');
      }
      break;
    }
    Cursor += Step;

    switch (Character) {
      case 'u':
        Item.Flags &= ~FMT_SIGN_PLUS;
        Item.Flags |= FMT_VALUE_UNSIGNED;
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
      Number:
        if ((Item.Flags & FMT_VALUE_64) != 0) {
          NumberText(Item, va_arg(Arguments, UINT64), Scratch);
        } else {
          NumberText(Item, va_arg(Arguments, UINT32), Scratch);
        }
        Output.WriteNumber(Item);
        continue;
      case 'c':
        Item.Text = CharacterText(CharacterBuffer, va_arg(Arguments, UINT32) & 0xFFFF);
        Item.Flags |= FMT_ARGUMENT_WIDE;
        break;
      case 'a': {
        const CHAR8 *String = va_arg(Arguments, const CHAR8 *);
        Item.Text = reinterpret_cast<const UINT8 *>(String != nullptr ? String : mNullString);
        if ((Item.Flags & FMT_PRECISION_GIVEN) == 0) {
          Item.Precision = 0;
        }
        break;
      }
      case 's':
      case 'S': {
        const CHAR16 *String = va_arg(Arguments, const CHAR16 *);
        if (String != nullptr) {
          Item.Text = reinterpret_cast<const UINT8 *>(String);
          Item.Flags |= FMT_ARGUMENT_WIDE;
        } else {
          Item.Text = reinterpret_cast<const UINT8 *>(mNullString);
        }
        if ((Item.Flags & FMT_PRECISION_GIVEN) == 0) {
          Item.Precision = 0;
        }
        break;
      }
      case 'g':
        Item.Text = GuidText(va_arg(Arguments, const UINT8 *), Scratch);
        break;
      case 't':
        Item.Text = TimeText(va_arg(Arguments, const UINT8 *), Scratch);
        break;
      case 'r': {
        EFI_STATUS Status = va_arg(Arguments, EFI_STATUS);
        const CHAR8 *Name = StatusName(Status);
        Item.Text = Name != nullptr ? reinterpret_cast<const UINT8 *>(Name) : StatusText(Status, Scratch);
        break;
      }
      case '\n':
      case '\r':
        Item.Text = reinterpret_cast<const UINT8 *>(LineEndText(Character, Cursor, Step));
        break;
      default:
        // '%' and any character without a meaning print themselves, whole in a 16-bit output.
        Item.Text = CharacterText(CharacterBuffer, Character);
        Item.Flags |= FMT_ARGUMENT_WIDE;
        break;
    }
    Output.WriteText(Item);
  }
  return Output.Finish(Buffer);
}

// 8-bit format, 8-bit output, a bounded buffer: every call of the module itself.
[[gnu::noinline]] UINTN ScanNarrowFormat(void *Buffer, UINTN BufferSize, const void *Format, va_list Arguments) {
  FORMAT_OUTPUT<NARROW_MODES> Output;
  Output.Position = static_cast<UINT8 *>(Buffer);
  Output.End = Output.Position + (BufferSize - 1);
  Output.ByteCount = 0;
  return ScanFormat(Output, Buffer, 0, static_cast<const UINT8 *>(Format), Arguments);
}

[[gnu::noinline]] UINTN ScanFormatInAnyMode(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format,
                                            va_list Arguments) {
  FORMAT_OUTPUT<CALLER_MODES> Output;
  Output.FormatStep = (Flags & FMT_FORMAT_WIDE) != 0 ? 2 : 1;
  Output.SizeShift = (Flags & FMT_OUTPUT_WIDE) != 0 ? 1 : 0;
  Output.CountOnly = (Flags & FMT_COUNT_ONLY) != 0;
  Output.ByteCount = 0;
  Output.Position = static_cast<UINT8 *>(Buffer);
  Output.End = Output.CountOnly ? nullptr : Output.Position + ((BufferSize - 1) << Output.SizeShift);
  return ScanFormat(Output, Buffer, Flags, static_cast<const UINT8 *>(Format), Arguments);
}

// The checks at the start of a call, in their order, then the scan in the call's modes.
[[gnu::noinline]] UINTN CheckedFormatToBuffer(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format,
                                              va_list Arguments) {
  const bool CountOnly = (Flags & FMT_COUNT_ONLY) != 0;
  const bool OutputWide = (Flags & FMT_OUTPUT_WIDE) != 0;
  const bool FormatWide = (Flags & FMT_FORMAT_WIDE) != 0;

  if (BufferSize > 0 && !CountOnly) {
    ASSERT((Buffer != ((void *) 0)));
    if (Buffer == nullptr) {
      return 0;
    }
  }
  if (BufferSize > 0 || CountOnly) {
    ASSERT((Format != ((void *) 0)));
    if (Format == nullptr) {
      return 0;
    }
  }
  if (OutputWide) {
    DEBUG_CHECK(BufferSize <= PcdMaximumUnicodeStringLength,
                "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    if (BufferSize > PcdMaximumUnicodeStringLength) {
      return 0;
    }
  }
  if (FormatWide) {
    UINTN FormatLength = StrnLenS(static_cast<const CHAR16 *>(Format), PcdMaximumUnicodeStringLength + 1);
    DEBUG_CHECK(FormatLength <= PcdMaximumUnicodeStringLength,
                "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
                "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    if (FormatLength > PcdMaximumUnicodeStringLength) {
      return 0;
    }
  }
  if (BufferSize == 0 && !CountOnly) {
    return 0;
  }
  if ((Flags & FMT_CALLER_MODES) == 0) {
    return ScanNarrowFormat(Buffer, BufferSize, Format, Arguments);
  }
  return ScanFormatInAnyMode(Buffer, BufferSize, Flags, Format, Arguments);
}

// The common call passes every check at once; anything else takes them in order.
FORMAT_INLINE UINTN FormatCall(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, va_list Arguments) {
  if ((Flags & FMT_CALLER_MODES) == 0 && BufferSize != 0 && Buffer != nullptr && Format != nullptr) {
    return ScanNarrowFormat(Buffer, BufferSize, Format, Arguments);
  }
  return CheckedFormatToBuffer(Buffer, BufferSize, Flags, Format, Arguments);
}

}  // namespace

UINTN FormatToBuffer(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, va_list Arguments) {
  return FormatCall(Buffer, BufferSize, Flags, Format, Arguments);
}

UINTN FormatText(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count = FormatCall(Buffer, BufferSize, 0, Format, Arguments);
  va_end(Arguments);
  return Count;
}

UINTN FormatTextWithFlags(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count = FormatCall(Buffer, BufferSize, Flags, Format, Arguments);
  va_end(Arguments);
  return Count;
}
