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

// The flag characters of a directive other than 'l' and 'L', from ' ' to '.', and the flag each sets; 0
// for a character that sets none (digits and '*' are read apart).
constexpr UINTN PrecisionFlags = FMT_PRECISION_GIVEN | FMT_COMPOSED_FIELD;
constexpr UINT16 mFlagBits[] = {FMT_SIGN_SPACE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                FMT_SIGN_PLUS, FMT_GROUP_COMMA, FMT_LEFT_ALIGN, PrecisionFlags};
static_assert(mFlagBits[' ' - ' '] == FMT_SIGN_SPACE && mFlagBits['+' - ' '] == FMT_SIGN_PLUS &&
              mFlagBits[',' - ' '] == FMT_GROUP_COMMA && mFlagBits['-' - ' '] == FMT_LEFT_ALIGN &&
              mFlagBits['.' - ' '] == PrecisionFlags && mFlagBits['*' - ' '] == 0);

UINTN FlagOf(UINT32 Character) {
  if ((Character | 0x20) == 'l') {
    return FMT_VALUE_64;  // 'l' or 'L'
  }
  if (Character - ' ' < sizeof(mFlagBits) / sizeof(mFlagBits[0])) {
    return mFlagBits[Character - ' '];
  }
  return 0;  // every directive character
}

// What a directive character from 'S' to 'x' is: its family in the low three bits and the attributes it
// sets, among the flags' low byte: FMT_ARGUMENT_WIDE for %s and %S; FMT_ZERO_FILL, FMT_HEX and
// FMT_VALUE_UNSIGNED for a number, and DirectivePointer (a bit of no attribute) for %p, which has neither
// sign nor 64-bit value. A character outside the table, or 0 in it, has no meaning and prints itself.
enum DIRECTIVE_FAMILY : UINT8 {
  DirectiveNone,
  DirectiveNumber,     // %d, %u, %x, %X, %p
  DirectiveText,       // %a, %s, %S
  DirectiveCharacter,  // %c
  DirectiveStatus,     // %r
  DirectiveGuid,       // %g
  DirectiveTime,       // %t
};
constexpr UINT32 DirectiveFamilyBits = 0x07;
constexpr UINT32 DirectivePointer = 0x40;
constexpr UINT32 DirectiveNumberFlags = FMT_ZERO_FILL | FMT_HEX | FMT_VALUE_UNSIGNED;
static_assert(((DirectiveNumberFlags | FMT_ARGUMENT_WIDE) & (DirectiveFamilyBits | DirectivePointer)) == 0 &&
              (DirectiveNumberFlags | FMT_ARGUMENT_WIDE) <= 0xFF);

struct DIRECTIVE_TABLE {
  UINT8 Entry['x' - 'S' + 1];
};

constexpr DIRECTIVE_TABLE Directives() {
  DIRECTIVE_TABLE Table{};
  Table.Entry['d' - 'S'] = DirectiveNumber;
  Table.Entry['u' - 'S'] = DirectiveNumber | FMT_VALUE_UNSIGNED;
  Table.Entry['x' - 'S'] = DirectiveNumber | FMT_HEX;
  Table.Entry['X' - 'S'] = DirectiveNumber | FMT_HEX | FMT_ZERO_FILL;
  Table.Entry['p' - 'S'] = DirectiveNumber | FMT_HEX | FMT_ZERO_FILL | DirectivePointer;
  Table.Entry['a' - 'S'] = DirectiveText;
  Table.Entry['s' - 'S'] = Table.Entry['S' - 'S'] = DirectiveText | FMT_ARGUMENT_WIDE;
  Table.Entry['c' - 'S'] = DirectiveCharacter;
  Table.Entry['r' - 'S'] = DirectiveStatus;
  Table.Entry['g' - 'S'] = DirectiveGuid;
  Table.Entry['t' - 'S'] = DirectiveTime;
  return Table;
}
constinit const DIRECTIVE_TABLE mDirectives = Directives();

UINT32 DirectiveOf(UINT32 Character) {
  return Character - 'S' < sizeof(mDirectives.Entry) ? mDirectives.Entry[Character - 'S'] : DirectiveNone;
}

// The checks at the start of a call, in their order; true when the call goes on to the scan.
inline bool CallAccepted(const void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format) {
  const bool CountOnly = (Flags & FMT_COUNT_ONLY) != 0;
  if (BufferSize > 0 && !CountOnly) {
    if (!ASSERT_HOLDS((Buffer != ((void *) 0)))) {
      return false;
    }
  }
  if (BufferSize > 0 || CountOnly) {
    if (!ASSERT_HOLDS((Format != ((void *) 0)))) {
      return false;
    }
  }
  if ((Flags & FMT_OUTPUT_WIDE) != 0) {
    if (!DEBUG_CHECK_HOLDS(BufferSize <= PcdMaximumUnicodeStringLength,
                           "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))")) {
      return false;
    }
  }
  if ((Flags & FMT_FORMAT_WIDE) != 0) {
    UINTN FormatLength = StrnLenS(static_cast<const CHAR16 *>(Format), PcdMaximumUnicodeStringLength + 1);
    if (!DEBUG_CHECK_HOLDS(FormatLength <= PcdMaximumUnicodeStringLength,
                           "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
                           "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))")) {
      return false;
    }
  }
  return BufferSize > 0 || CountOnly;
}


}  // namespace

// The checks, then the scan of the format, with the per-item state in the frame.
UINTN FormatToBuffer(void *Buffer, UINTN BufferSize, UINTN Flags,
                                               const void *Format, va_list Arguments) {
  if (!CallAccepted(Buffer, BufferSize, Flags, Format)) {
    return 0;
  }
  FORMAT_OUTPUT Output = {static_cast<UINT8 *>(Buffer), 0, BufferSize - 1, Flags & FMT_CALLER_MODES};
  const UINTN Step = (Flags & FMT_FORMAT_WIDE) != 0 ? 2 : 1;
  const UINT8 *Cursor = static_cast<const UINT8 *>(Format);
  CHAR8 Scratch[FORMAT_SCRATCH_SIZE];  // also a %c or directive character, as a 16-bit text
  FORMAT_ITEM Item;

  for (;;) {
    UINT32 Character = CharacterAt(Cursor, Step);
    if (Character == 0 || OutputFull(Output)) {
      break;
    }
    if (!EndsText(Character, true)) {
      // Each literal character is an item that writes just itself, so a run of them goes out as one
      // text, up to the next '%' or line end; the bound cuts the run where it would cut the items (and
      // a cut run ends the scan).
      Cursor += FillCharacters(Output, Cursor, 0xFFFFFFFF, Step, true) * Step;
      continue;
    }
    Item.Flags = 0;  // the directive's own; the caller modes stay in Output
    Item.Width = 0;
    Item.Precision = 1;

    if (Character == '%') {
      // Flags, widths and precisions up to the directive character. A run of digits, or a '*' with its
      // argument, gives the width until a '.' sets FMT_PRECISION_GIVEN, and the precision after it; a
      // later one replaces an earlier one. A '0' that starts a run sets FMT_ZERO_FILL before any '.'.
      // A width or a precision marks the field FMT_COMPOSED_FIELD: it may fill or cut a text (a number's
      // converter answers for its own field). No text is shorter than its precision without a '.' (0 for
      // a string, else 1: %c of a zero character is one space then), so without either it is its field.
      for (;;) {
        Cursor += Step;
        Character = CharacterAt(Cursor, Step);
        UINT32 Value;
        if (Character - '0' <= 9) {
          if (Character == '0' && (Item.Flags & FMT_PRECISION_GIVEN) == 0) {
            Item.Flags |= FMT_ZERO_FILL;
          }
          Value = 0;
          for (UINT32 Digit; (Digit = CharacterAt(Cursor, Step) - '0') <= 9; Cursor += Step) {
            Value = Value * 10 + Digit;  // wraps at 2^32
          }
          Cursor -= Step;
        } else if (Character == '*') {
          Value = va_arg(Arguments, UINT32);
        } else if (UINTN Flag = FlagOf(Character); Flag != 0) {
          Item.Flags |= Flag;
          continue;
        } else {
          break;
        }
        if ((Item.Flags & FMT_PRECISION_GIVEN) != 0) {
          Item.Precision = Value;
        } else {
          Item.Width = Value;
          Item.Flags |= FMT_WIDTH_GIVEN | FMT_COMPOSED_FIELD;
        }
      }
    }
    if (Character != 0) {
      Cursor += Step;
    } else {
      // The format ends inside the directive: an empty item of precision 0, so only its width fill
      // goes out; the scan then ends at the same terminator.
      Item.Precision = 0;
    }

    const UINT32 Directive = DirectiveOf(Character);
    const UINT32 Family = Directive & DirectiveFamilyBits;
    if (Family == DirectiveNumber) {
      if ((Directive & DirectivePointer) != 0) {
        Item.Flags &= ~(FMT_SIGN_PLUS | FMT_SIGN_SPACE | FMT_VALUE_64);
      }
      Item.Flags |= Directive & DirectiveNumberFlags;
      UINT64 Value = (Item.Flags & FMT_VALUE_64) != 0 ? va_arg(Arguments, UINT64)
                                                       : static_cast<UINT64>(va_arg(Arguments, INT32));
      NumberText(Item, Scratch, Value);
    } else if (Family == DirectiveText) {
      const UINT8 *String = va_arg(Arguments, const UINT8 *);
      if (String == nullptr) {
        String = reinterpret_cast<const UINT8 *>(mNullString);  // 8-bit, also for %s and %S
      } else {
        Item.Flags |= Directive & FMT_ARGUMENT_WIDE;
      }
      Item.Text = String;
      if ((Item.Flags & FMT_PRECISION_GIVEN) == 0) {
        Item.Precision = 0;  // an empty string writes nothing
      }
    } else if (Family >= DirectiveStatus) {
      const UINT8 *const Argument = va_arg(Arguments, const UINT8 *);
      Item.Text = Family == DirectiveStatus ? StatusText(reinterpret_cast<UINTN>(Argument), Scratch)
                  : Family == DirectiveGuid ? GuidText(Argument, Scratch)
                                            : TimeText(Argument, Scratch);
    } else if (Family == DirectiveNone && (Character == '\n' || Character == '\r')) {
      // "\n", "\n\r" and "\r\n" each give "\r\n"; a lone "\r" stays itself.
      Item.Text = reinterpret_cast<const UINT8 *>(mLineEnd);
      if (CharacterAt(Cursor, Step) == (Character ^ ('\n' ^ '\r'))) {
        Cursor += Step;
      } else if (Character == '\r') {
        Item.Text = reinterpret_cast<const UINT8 *>(mCarriageReturn);
      }
    } else {
      if (Family == DirectiveCharacter) {
        // A zero character is an empty text, which only its precision's fill writes: "%.0c", 0 -> "";
        // "%.2c", 0 -> "  "; a precision of 2^31 or more asks for a negative fill, so nothing. Without a
        // '.' that fill is one space, which is then the text itself: "%c", 0 -> " ".
        Character = va_arg(Arguments, UINT32) & 0xFFFF;
        if (Character == 0 && (Item.Flags & FMT_PRECISION_GIVEN) == 0) {
          Character = ' ';
        }
      }
      // %c, and '%' or any character without a meaning, which prints itself: one 16-bit character, so
      // that it reaches a 16-bit output whole.
      __builtin_memcpy(Scratch, &Character, sizeof(Character));
      Item.Text = reinterpret_cast<const UINT8 *>(Scratch);
      Item.Flags |= FMT_ARGUMENT_WIDE;
    }
    // The one choice of output path, from FMT_COMPOSED_FIELD as the parse and the converter left it: a
    // field that is its text alone is copied in one pass, any other is composed by the output stage.
    if ((Item.Flags & FMT_COMPOSED_FIELD) == 0) {
      FillCharacters(Output, Item.Text, 0xFFFFFFFF, (Item.Flags & FMT_ARGUMENT_WIDE) != 0 ? 2 : 1, false);
    } else {
      WriteItem(Output, Item);
    }
  }
  return WriteTerminator(Output);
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
