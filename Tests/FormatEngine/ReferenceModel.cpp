#include "ReferenceModel.h"

#include "StatusNames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Reference {
namespace {

using TEXT = std::vector<uint16_t>;

TEXT Widen(const std::string &Narrow) {
  TEXT Text;
  for (unsigned char Byte : Narrow) {
    Text.push_back(Byte);
  }
  return Text;
}

// The output as runs of one character, so that huge fills stay cheap.
struct OUTPUT {
  struct RUN {
    uint16_t Character;
    uint64_t Repeat;
  };
  std::vector<RUN> Runs;
  // The sum of all run lengths, in 64 bits because a few fills near 2^31 already exceed 32. Adding
  // runs through Repeat keeps it in step.
  uint64_t Total = 0;

  // A signed 32-bit count: nothing when it is not positive.
  void Repeat(uint16_t Character, int32_t Count) {
    if (Count > 0) {
      Runs.push_back({Character, static_cast<uint64_t>(Count)});
      Total += static_cast<uint64_t>(Count);
    }
  }
  void Append(const TEXT &Text) {
    for (uint16_t Character : Text) {
      Repeat(Character, 1);
    }
  }
};

struct DIRECTIVE {
  bool Left = false, Plus = false, Space = false, Group = false, Long = false, Zero = false;
  bool WidthGiven = false, PrecisionGiven = false;
  uint32_t Width = 0;
  // The default of 1 has an effect even when no precision is given: the number zero prints as "0",
  // and %c with a zero character as one space.
  uint32_t Precision = 1;
};

// A text item: precision fill with spaces in front of the (cut) text, inside the width.
void EmitText(OUTPUT &Output, const DIRECTIVE &Directive, const TEXT &Whole, uint32_t Precision) {
  uint32_t Length = static_cast<uint32_t>(Whole.size());
  // Only an explicit precision cuts. The default of 1 would otherwise reduce a GUID or a time to
  // its first character.
  if (Directive.PrecisionGiven) {
    Length = std::min(Length, Precision);
  }
  // For "abc" and %8.5a, Length is 3 and Field is 5: three spaces fill the width, two more the
  // precision, then the text follows.
  uint32_t Field = std::max(Precision, Length);
  if (Directive.WidthGiven && !Directive.Left) {
    // The difference wraps in 32 bits and is then read as signed. Width 5 and Field 8 give -3, so
    // no fill; width 0x80000000 and Field 1 give 0x7FFFFFFF, a fill of 2147483647 characters.
    Output.Repeat(' ', static_cast<int32_t>(Directive.Width - Field));
  }
  Output.Repeat(' ', static_cast<int32_t>(Field - Length));
  Output.Append(TEXT(Whole.begin(), Whole.begin() + Length));
  if (Directive.WidthGiven && Directive.Left) {
    Output.Repeat(' ', static_cast<int32_t>(Directive.Width - Field));
  }
}

std::string WithCommas(const std::string &Digits) {
  std::string Grouped;
  for (size_t Index = 0; Index < Digits.size(); ++Index) {
    // A comma precedes a digit when the digits from there to the end are a multiple of three:
    // 1234567 gets them at index 1 and 4. Index 0 is left out, or 123 would start with one.
    if (Index > 0 && (Digits.size() - Index) % 3 == 0) {
      Grouped += ',';
    }
    Grouped += Digits[Index];
  }
  return Grouped;
}

// A number: sign, zeros up to the precision, digits (with commas), all inside the width.
void EmitNumber(OUTPUT &Output, DIRECTIVE Directive, char Conversion, uint64_t Argument) {
  bool Hex = Conversion == 'x' || Conversion == 'X' || Conversion == 'p';
  if (Conversion == 'X' || Conversion == 'p') {
    Directive.Zero = true;
  }
  if (Conversion == 'p') {
    Directive.Plus = Directive.Space = Directive.Long = false;
  }
  if (Conversion == 'u') {
    Directive.Plus = false;
  }
  uint64_t Value = Directive.Long ? Argument : (Argument & 0xFFFFFFFF);
  char Sign = Directive.Plus ? '+' : (Directive.Space ? ' ' : 0);
  uint32_t Precision = Directive.Precision;
  if (Hex) {
    Directive.Group = false;
  } else {
    if (Directive.Group) {
      // Commas rule out zero fill and replace the precision: %,012d prints 1234567 as nine
      // characters behind three spaces.
      Directive.Zero = false;
      Precision = 1;
    }
    if (Conversion == 'd') {
      int64_t Signed = Directive.Long ? static_cast<int64_t>(Argument)
                                      : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(Argument)));
      if (Signed < 0) {
        Sign = '-';
        // Negated as unsigned, because the most negative 64-bit value has no positive counterpart;
        // it becomes 0x8000000000000000.
        Value = 0 - static_cast<uint64_t>(Signed);
      } else {
        Value = static_cast<uint64_t>(Signed);
      }
    }
  }

  char Digits[32];
  std::snprintf(Digits, sizeof(Digits), Hex ? "%llX" : "%llu", static_cast<unsigned long long>(Value));
  // A precision of 0 prints no digit for zero, yet a sign stays: %+.0d gives "+".
  std::string Text = (Value == 0 && Precision == 0) ? std::string() : std::string(Digits);
  if (Directive.Group) {
    Text = WithCommas(Text);
  }
  uint32_t Length = static_cast<uint32_t>(Text.size()) + (Sign != 0 ? 1 : 0);
  // The sign counts in both Length and Precision, so the number of zeros is unaffected: -42 with
  // %.5d has Length 3 and Precision 6, hence three zeros and "-00042".
  if (Sign != 0) {
    Precision += 1;
  }
  // Zero fill works by raising the precision to the width. It has to follow the step above, since
  // the width already includes the sign: -42 with %06d becomes "-00042", six characters and not
  // seven.
  if (Directive.Zero && Directive.WidthGiven && !Directive.Left && !Directive.PrecisionGiven) {
    Precision = Directive.Width;
  }
  uint32_t Field = std::max(Precision, Length);
  if (Directive.WidthGiven && !Directive.Left) {
    Output.Repeat(' ', static_cast<int32_t>(Directive.Width - Field));
  }
  if (Sign != 0) {
    Output.Repeat(static_cast<uint8_t>(Sign), 1);
  }
  Output.Repeat('0', static_cast<int32_t>(Field - Length));
  Output.Append(Widen(Text));
  if (Directive.WidthGiven && Directive.Left) {
    Output.Repeat(' ', static_cast<int32_t>(Directive.Width - Field));
  }
}

class ARGUMENTS {
 public:
  ARGUMENTS(const uint32_t *Slots, std::vector<SLOT_USE> &Uses) : Slots(Slots), Uses(Uses) {}
  uint32_t Count() { return Next(SLOT_USE::Count); }
  uint32_t Next32() { return Next(SLOT_USE::Value); }
  uint64_t Next64() {
    uint64_t Low = Next32();
    return Low | (static_cast<uint64_t>(Next32()) << 32);
  }
  template <typename T>
  const T *Pointer() {
    return reinterpret_cast<const T *>(static_cast<uintptr_t>(Next(SLOT_USE::Address)));
  }

 private:
  uint32_t Next(SLOT_USE Use) {
    Uses.push_back(Use);
    return Slots[Index++];
  }
  const uint32_t *Slots;
  std::vector<SLOT_USE> &Uses;
  size_t Index = 0;
};

TEXT NarrowString(const unsigned char *String, const DIRECTIVE &Directive) {
  TEXT Text;
  for (size_t Index = 0; (!Directive.PrecisionGiven || Index < Directive.Precision) && String[Index] != 0; ++Index) {
    Text.push_back(String[Index]);
  }
  return Text;
}

TEXT WideString(const unsigned char *String, const DIRECTIVE &Directive) {
  TEXT Text;
  for (size_t Index = 0; !Directive.PrecisionGiven || Index < Directive.Precision; ++Index) {
    uint16_t Unit;
    std::memcpy(&Unit, String + 2 * Index, 2);
    if (Unit == 0) {
      break;
    }
    Text.push_back(Unit);
  }
  return Text;
}

std::string GuidString(const unsigned char *Guid) {
  uint32_t Data1;
  uint16_t Data2, Data3;
  // The first three fields are little-endian integers, so bytes 00 01 02 03 print as 03020100; the
  // last eight bytes print in memory order.
  std::memcpy(&Data1, Guid, 4);
  std::memcpy(&Data2, Guid + 4, 2);
  std::memcpy(&Data3, Guid + 6, 2);
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Data1, Data2, Data3, Guid[8],
                Guid[9], Guid[10], Guid[11], Guid[12], Guid[13], Guid[14], Guid[15]);
  return Text;
}

std::string TimeString(const unsigned char *Time) {
  uint16_t Year;
  std::memcpy(&Year, Time, 2);
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%02u/%02u/%04u  %02u:%02u", Time[2], Time[3], Year, Time[4], Time[5]);
  return Text;
}

std::string StatusString(uint32_t Status) {
  if (Status <= 5) {
    return StatusNames::Warnings[Status];
  }
  if (Status >= 0x80000001 && Status <= 0x80000021) {
    return StatusNames::Errors[Status - 0x80000001];
  }
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%08X", Status);
  return Text;
}

}  // namespace

OUTCOME Run(const CALL &Call) {
  OUTCOME Outcome;
  const bool Count = (Call.Flags & CountOnly) != 0;
  const bool WideOut = (Call.Flags & OutputWide) != 0;
  const bool WideFormat = (Call.Flags & FormatWide) != 0;

  // The refusals, in the order in which they are checked.
  if (Call.BufferSize > 0 && !Count && Call.NullBuffer) {
    Outcome.Reports.push_back("(Buffer != ((void *) 0))");
    return Outcome;
  }
  if ((Call.BufferSize > 0 || Count) && Call.NullFormat) {
    Outcome.Reports.push_back("(Format != ((void *) 0))");
    return Outcome;
  }
  if (WideOut && Call.BufferSize > LongestWideString) {
    Outcome.Reports.push_back("(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    return Outcome;
  }
  if (WideFormat) {
    if (!Call.NullFormat && Call.OddFormatAddress) {
      Outcome.Reports.push_back("((UINTN)String & 0x00000001) == 0");
    }
    if (!Call.NullFormat && Call.Format.size() > LongestWideString) {
      Outcome.Reports.push_back(
          "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
          "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
      return Outcome;
    }
  }
  if (Call.BufferSize == 0 && !Count) {
    return Outcome;
  }

  const uint32_t Mask = WideFormat ? 0xFFFF : 0xFF;
  auto At = [&](size_t Index) -> uint16_t {
    return Index < Call.Format.size() ? static_cast<uint16_t>(Call.Format[Index] & Mask) : 0;
  };
  const uint64_t Limit = Count ? 0 : Call.BufferSize - 1;
  ARGUMENTS Arguments(Call.Slots, Outcome.SlotUses);
  OUTPUT Output;

  size_t Index = 0;
  while (At(Index) != 0) {
    if (!Count && Output.Total >= Limit) {
      break;
    }
    uint16_t Character = At(Index++);
    if (Character == '\n' || Character == '\r') {
      bool Pair = At(Index) == (Character == '\n' ? '\r' : '\n');
      if (Pair) {
        ++Index;
      }
      Output.Append(Character == '\r' && !Pair ? TEXT{'\r'} : TEXT{'\r', '\n'});
      continue;
    }
    if (Character != '%') {
      Output.Repeat(Character, 1);
      continue;
    }

    DIRECTIVE Directive;
    bool Dot = false;
    for (;;) {
      uint16_t Next = At(Index);
      bool IsDigit = Next >= '0' && Next <= '9';
      if (Next == '-') {
        Directive.Left = true;
      } else if (Next == '+') {
        Directive.Plus = true;
      } else if (Next == ' ') {
        Directive.Space = true;
      } else if (Next == ',') {
        Directive.Group = true;
      } else if (Next == 'l' || Next == 'L') {
        Directive.Long = true;
      } else if (Next == '.') {
        Directive.PrecisionGiven = Dot = true;
      } else if (Next == '*' || IsDigit) {
        uint32_t Value = 0;
        if (Next == '*') {
          Value = Arguments.Count();
        } else {
          if (Next == '0' && !Dot) {
            Directive.Zero = true;
          }
          while (At(Index) >= '0' && At(Index) <= '9') {
            Value = Value * 10 + (At(Index) - '0');
            ++Index;
          }
          --Index;  // the loop below steps past the last digit
        }
        if (Dot) {
          Directive.Precision = Value;
        } else {
          Directive.Width = Value;
          Directive.WidthGiven = true;
        }
      } else {
        break;
      }
      ++Index;
    }

    uint16_t Conversion = At(Index);
    if (Conversion == 0) {
      EmitText(Output, Directive, TEXT(), 0);
      break;
    }
    ++Index;
    switch (Conversion) {
      case 'd':
      case 'u':
      case 'x':
      case 'X':
        EmitNumber(Output, Directive, static_cast<char>(Conversion),
                   Directive.Long ? Arguments.Next64() : Arguments.Next32());
        break;
      case 'p':
        EmitNumber(Output, Directive, 'p', Arguments.Next32());
        break;
      case 'c': {
        uint16_t Value = static_cast<uint16_t>(Arguments.Next32());
        EmitText(Output, Directive, Value == 0 ? TEXT() : TEXT{Value}, Directive.Precision);
        break;
      }
      case 'a':
      case 's':
      case 'S': {
        const unsigned char *String = Arguments.Pointer<unsigned char>();
        TEXT Text = String == nullptr ? NarrowString(reinterpret_cast<const unsigned char *>("<null string>"), Directive)
                    : Conversion == 'a' ? NarrowString(String, Directive)
                                        : WideString(String, Directive);
        EmitText(Output, Directive, Text, Directive.PrecisionGiven ? Directive.Precision : 0);
        break;
      }
      case 'g': {
        const unsigned char *Guid = Arguments.Pointer<unsigned char>();
        EmitText(Output, Directive, Widen(Guid == nullptr ? "<null guid>" : GuidString(Guid)), Directive.Precision);
        break;
      }
      case 't': {
        const unsigned char *Time = Arguments.Pointer<unsigned char>();
        EmitText(Output, Directive, Widen(Time == nullptr ? "<null time>" : TimeString(Time)), Directive.Precision);
        break;
      }
      case 'r':
        EmitText(Output, Directive, Widen(StatusString(Arguments.Next32())), Directive.Precision);
        break;
      case '\n':
      case '\r': {
        bool Pair = At(Index) == (Conversion == '\n' ? '\r' : '\n');
        if (Pair) {
          ++Index;
        }
        EmitText(Output, Directive, Conversion == '\r' && !Pair ? TEXT{'\r'} : TEXT{'\r', '\n'}, Directive.Precision);
        break;
      }
      default:
        EmitText(Output, Directive, TEXT{Conversion}, Directive.Precision);
        break;
    }
  }

  const uint32_t Size = WideOut ? 2 : 1;
  if (Count) {
    Outcome.Result = static_cast<uint32_t>(Output.Total * Size) / Size;
    return Outcome;
  }
  uint64_t Kept = std::min(Output.Total, Limit);
  for (const OUTPUT::RUN &Run : Output.Runs) {
    for (uint64_t Repeat = 0; Repeat < Run.Repeat && Outcome.Written.size() < Kept; ++Repeat) {
      Outcome.Written.push_back(WideOut ? Run.Character : (Run.Character & 0xFF));
    }
    if (Outcome.Written.size() == Kept) {
      break;
    }
  }
  Outcome.Written.push_back(0);
  Outcome.Writes = true;
  Outcome.Result = static_cast<uint32_t>(Kept);
  return Outcome;
}

}  // namespace Reference
