// Thousands of generated calls, in every combination of the caller modes, compared character for
// character with the reference model: random formats from the directive grammar, random arguments,
// buffers of every small size at odd and even addresses, formats and string arguments that end at an
// inaccessible page, and guard bytes around the buffer that must stay as they were. The assertion
// reports that a call makes must be the ones the model predicts, on the fixed UART.
#include "ReferenceModel.h"

#include <AssertionReports.h>
#include <Library/PrintLib.h>
#include <SerialCapture.h>

#include "GuardedMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t SlotCount = 48;
// A piece starts only while Used is at most 32, and it takes up to 7 slots: five stars in the
// prefix and the two halves of a 64-bit value. With five more stars in a cut-off directive at the
// end, that makes 32 + 7 + 5 = 44 slots, still inside SlotCount.
constexpr size_t SlotBudget = 40;  // the generator never lets a format consume more
constexpr UINT8 GuardPattern = 0xA5;
constexpr size_t GuardBytes = 24;

// Expands the array into one 32-bit variadic argument per index, so a format can consume any mix
// of kinds although the call is fixed at compile time. It relies on a target where a variadic
// 64-bit value is read as two adjacent 32-bit slots.
template <size_t... INDEX>
UINTN CallWithSlots(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, const uint32_t *Slots,
                    std::index_sequence<INDEX...>) {
  return FormatTextWithFlags(Buffer, BufferSize, Flags, Format, Slots[INDEX]...);
}

// Keeps the low 32 bits, since one slot holds one pointer. The reference model turns the slot back
// into a pointer by widening it, so argument memory must lie at addresses that fit in 32 bits.
uint32_t Address(const void *Pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Pointer)); }

// Bytes that end at an inaccessible page, at an odd or an even address. The page boundary is even, so
// bytes whose length has the other parity end one byte short of it: a 16-bit unit read beyond them
// still faults on its second byte.
class GUARDED_BYTES {
 public:
  // One byte of padding is added behind the bytes when their length and the wanted start address
  // differ in parity. Four bytes at an odd address take five and start at the page end minus 5;
  // five bytes at an odd address need no padding and start at the same place.
  GUARDED_BYTES(const std::vector<uint8_t> &Bytes, bool Odd)
      : Memory(Bytes.size() + ((((Bytes.size() & 1) != 0) == Odd) ? 0 : 1)) {
    std::memcpy(Memory.data(), Bytes.data(), Bytes.size());
  }
  const uint8_t *data() const { return Memory.data(); }

 private:
  GuardedMemory Memory;
};

std::vector<uint8_t> NarrowBytes(const std::string &Text, bool Terminated) {
  std::vector<uint8_t> Bytes(Text.begin(), Text.end());
  if (Terminated) {
    Bytes.push_back(0);
  }
  return Bytes;
}

std::vector<uint8_t> WideBytes(const std::vector<uint16_t> &Units, bool Terminated) {
  std::vector<uint8_t> Bytes;
  for (uint16_t Unit : Units) {
    Bytes.push_back(static_cast<uint8_t>(Unit));
    Bytes.push_back(static_cast<uint8_t>(Unit >> 8));
  }
  if (Terminated) {
    Bytes.push_back(0);
    Bytes.push_back(0);
  }
  return Bytes;
}

// The arguments that the generated formats point at, each ending at a guard page.
class ARGUMENT_POOL {
 public:
  struct UNTERMINATED {
    const uint8_t *Address;
    // Counted in characters, not bytes: the wide entry below has 4 units in 8 bytes. It is the
    // largest precision that may be asked for.
    uint32_t Length;
    bool Wide;
  };

  ARGUMENT_POOL() {
    for (bool Odd : {false, true}) {
      for (const char *Text : {"", "a", "abc", "Hello, world", "line\nbreak\r", "\xC3\xA9t\xE9 \x7F",
                               "0123456789012345678901234567890123456789012345678901234567890123"}) {
        Narrow.push_back(Keep(NarrowBytes(Text, true), Odd));
      }
      for (const std::vector<uint16_t> &Units : std::vector<std::vector<uint16_t>>{
               {}, {'w', 'i', 'd', 'e'}, {0x0141, 0x263A, 'z'}, {0x0100, 'q', 0xFF25}, std::vector<uint16_t>(40, 'W')}) {
        Wide.push_back(Keep(WideBytes(Units, true), Odd));
      }
      Unterminated.push_back({Keep(NarrowBytes("xyz", false), Odd), 3, false});
      Unterminated.push_back({Keep(WideBytes({'u', 0x263A, 'v', 'w'}, false), Odd), 4, true});
      Guids.push_back(Keep({0xB8, 0xEE, 0x58, 0x43, 0xBF, 0xBE, 0x33, 0x4F, 0xB5, 0xE7, 0x3B, 0xCB, 0x75, 0xB7, 0xC2, 0x1C},
                           Odd));
      Guids.push_back(Keep({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                           Odd));
      // Only Year, Month, Day, Hour and Minute are read: the record is cut after them.
      Times.push_back(Keep({0xE8, 0x07, 3, 7, 9, 5}, Odd));
      Times.push_back(Keep({99, 0, 12, 31, 23, 59}, Odd));
      Times.push_back(Keep({0xFF, 0xFF, 255, 0, 0, 255}, Odd));
    }
  }

  std::vector<const uint8_t *> Narrow, Wide, Guids, Times;
  std::vector<UNTERMINATED> Unterminated;

 private:
  const uint8_t *Keep(const std::vector<uint8_t> &Bytes, bool Odd) {
    // Each block is held through a unique_ptr, so it stays where it is when Storage grows; the raw
    // pointers handed out remain valid as long as the pool lives.
    Storage.push_back(std::make_unique<GUARDED_BYTES>(Bytes, Odd));
    return Storage.back()->data();
  }
  std::vector<std::unique_ptr<GUARDED_BYTES>> Storage;
};

struct GENERATED {
  std::vector<uint16_t> Format;
  std::array<uint32_t, SlotCount> Slots{};
};

// Random formats from the directive grammar, with arguments of the kinds that their directives take.
class GENERATOR {
 public:
  GENERATOR(uint32_t Seed, const ARGUMENT_POOL &Pool) : Random(Seed), Pool(Pool) {}

  // Builds one case by appending characters and arguments side by side: what a directive will
  // consume is pushed along with its characters, so the slots lie in the order in which the format
  // reads them. The pointers set here refer to the local Case, which makes the helpers usable only
  // during this call.
  GENERATED Next(bool WideFormat) {
    GENERATED Case;
    Format = &Case.Format;
    Slots = &Case.Slots;
    Used = 0;
    for (uint32_t Slot = 0; Slot < SlotCount; ++Slot) {
      Case.Slots[Slot] = static_cast<uint32_t>(Random());  // whatever is left unconsumed
    }
    uint32_t Pieces = Below(8);
    for (uint32_t Piece = 0; Piece < Pieces && Used + 8 <= SlotBudget; ++Piece) {
      if (Below(3) == 0) {
        Literal(WideFormat);
      } else if (Below(12) == 0) {
        UnterminatedString();
      } else {
        Directive(WideFormat);
      }
    }
    if (Below(10) == 0) {
      // The format ends inside a directive.
      Put('%');
      Prefix();
    }
    return Case;
  }

 private:
  // The remainder gives the same number for the same draw with every standard library, which the
  // standard distributions do not promise. Limit must not be 0, so Any needs a list with entries.
  uint32_t Below(uint32_t Limit) { return static_cast<uint32_t>(Random() % Limit); }
  template <typename T>
  T Pick(std::initializer_list<T> Choices) {
    // The whole list is evaluated before the choice, so a random entry in it uses up a draw even
    // when another entry is picked. Adding or removing one changes the cases that a seed produces.
    return Choices.begin()[Below(static_cast<uint32_t>(Choices.size()))];
  }
  void Put(uint16_t Character) { Format->push_back(Character); }
  void PutText(const char *Text) {
    while (*Text != 0) {
      Put(static_cast<uint8_t>(*Text++));
    }
  }
  void Push(uint32_t Value) { (*Slots)[Used++] = Value; }
  // One pointer in ten is null, which reaches the texts printed in place of a missing string, GUID
  // or time.
  void PushPointer(const void *Pointer) { Push(Below(10) == 0 ? 0 : Address(Pointer)); }
  template <typename T>
  const T &Any(const std::vector<T> &Items) {
    return Items[Below(static_cast<uint32_t>(Items.size()))];
  }

  void Literal(bool WideFormat) {
    // There is no '%' here, so a literal cannot open a directive, while flag characters and line
    // ends are included. The index below stops one short of the array size to leave out the
    // terminator, which would end the format early.
    static const char Alphabet[] = "abcXYZ 09:=>[]()-+.,*lL#\n\r";
    for (uint32_t Count = 1 + Below(6); Count > 0; --Count) {
      uint32_t Kind = Below(10);
      if (Kind == 0) {
        Put(static_cast<uint16_t>(0x80 + Below(0x80)));
      } else if (Kind == 1 && WideFormat) {
        // 16-bit characters, some whose low byte alone would mean something.
        Put(Pick<uint16_t>({0x263A, 0x0125, 0x010A, 0x010D, 0x0164, static_cast<uint16_t>(0x100 + Below(0xFF00))}));
      } else {
        Put(static_cast<uint8_t>(Alphabet[Below(sizeof(Alphabet) - 1)]));
      }
    }
  }

  void Digits() {
    if (Below(8) == 0) {
      // Values around the limits of 31 and 32 bits, as text. The model parses them modulo 2^32, so
      // 4294967296 becomes 0 and 99999999999 becomes 1215752191.
      PutText(Pick<const char *>({"2147483647", "2147483648", "4294967295", "4294967296", "99999999999", "2147483600"}));
    } else {
      PutText(std::to_string(Below(Below(4) == 0 ? 300 : 40)).c_str());
    }
  }

  uint32_t StarValue() {
    if (Below(8) == 0) {
      return Pick<uint32_t>({0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFF0, 0x40000000});
    }
    return Below(Below(4) == 0 ? 300 : 40);
  }

  // Flags, widths and precisions in any order; returns whether 'l' or 'L' is among them.
  bool Prefix() {
    // At most five elements follow, which bounds the stars. The result matters to Directive: a
    // long number takes two slots, and pushing just one would shift the arguments behind it.
    bool Long = false;
    for (uint32_t Count = Below(6); Count > 0; --Count) {
      switch (Below(11)) {
        case 0: Put('-'); break;
        case 1: Put('+'); break;
        case 2: Put(' '); break;
        case 3: Put(','); break;
        case 4: Put(Pick<uint16_t>({'l', 'L'})); Long = true; break;
        case 5: Put('0'); break;
        case 6: case 7: Put('.'); break;
        case 8: case 9: Digits(); break;
        default: Put('*'); Push(StarValue()); break;
      }
    }
    return Long;
  }

  uint64_t NumberValue(bool Long) {
    if (Long) {
      return Pick<uint64_t>({0, 1, 0x100000000ULL, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000000ULL,
                             0x7FFFFFFFFFFFFFFFULL, 1234567890123ULL, 0xFFFFFFFF80000000ULL,
                             (static_cast<uint64_t>(Random()) << 32) | Random()});
    }
    // 0xFFFFFFD6 is -42 for 'd' and 4294967254 for 'u'.
    return Pick<uint32_t>({0, 1, 5, 42, 999, 1000, 1234567, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFD6,
                           static_cast<uint32_t>(Random())});
  }

  void Directive(bool WideFormat) {
    Put('%');
    bool Long = Prefix();
    uint16_t Conversion =
        Pick<uint16_t>({'d', 'd', 'u', 'x', 'X', 'p', 'c', 'a', 'a', 's', 'S', 'g', 't', 'r', 'r', '%', 'q', '\n', '\r'});
    if (WideFormat && Below(10) == 0) {
      Conversion = Pick<uint16_t>({0x263A, 0x0164, 0x0173});  // not 'd' or 's': only the low byte is
    }
    Put(Conversion);
    switch (Conversion) {
      case 'd': case 'u': case 'x': case 'X': {
        uint64_t Value = NumberValue(Long);
        Push(static_cast<uint32_t>(Value));
        if (Long) {
          Push(static_cast<uint32_t>(Value >> 32));
        }
        break;
      }
      // One slot even when the prefix contains 'l', because 'p' ignores it.
      case 'p': Push(static_cast<uint32_t>(NumberValue(false))); break;
      // Just the low 16 bits count: 0x12340041 prints 'A'. In narrow output 0x4100 is cut to a
      // zero byte in the middle of the text, which the comparison by length still covers.
      case 'c': Push(Pick<uint32_t>({0, 'A', 0x4142, 0x263A, 0x4100, 0x12340041, static_cast<uint32_t>(Random())})); break;
      case 'a': PushPointer(Any(Pool.Narrow)); break;
      case 's': case 'S': PushPointer(Any(Pool.Wide)); break;
      case 'g': PushPointer(Any(Pool.Guids)); break;
      case 't': PushPointer(Any(Pool.Times)); break;
      case 'r':
        // Both sides of the named ranges are covered: 5 and 0x80000021 have names, while 6,
        // 0x80000000 and 0x80000022 print as eight hexadecimal digits.
        Push(Pick<uint32_t>({0, 3, 5, 6, 0x80000000, 0x80000001, 0x8000000E, 0x80000021, 0x80000022, 0xA0000003,
                             0x7FFFFFFF, static_cast<uint32_t>(Random())}));
        break;
      default: break;
    }
  }

  // A string without a terminator, read only as far as an explicit precision allows.
  void UnterminatedString() {
    const ARGUMENT_POOL::UNTERMINATED &String = Any(Pool.Unterminated);
    Put('%');
    if (Below(2) == 0) {
      Put('-');
    }
    if (Below(2) == 0) {
      Digits();
    }
    Put('.');
    // The precision may equal the length. For "xyz" and 3, the engine has to stop by the count
    // alone: where the bytes end flush with the page, looking at a fourth one faults.
    uint32_t Precision = Below(String.Length + 1);
    if (Below(2) == 0) {
      Put('*');
      Push(Precision);
    } else {
      PutText(std::to_string(Precision).c_str());
    }
    Put(String.Wide ? 's' : 'a');
    Push(Address(String.Address));
  }

  std::mt19937 Random;
  const ARGUMENT_POOL &Pool;
  std::vector<uint16_t> *Format = nullptr;
  std::array<uint32_t, SlotCount> *Slots = nullptr;
  size_t Used = 0;
};

std::string Describe(const Reference::CALL &Call, bool OddBuffer) {
  std::string Text = "flags 0x" + std::to_string(Call.Flags) + " size " + std::to_string(Call.BufferSize) +
                     (OddBuffer ? " odd" : "") + (Call.NullBuffer ? " null-buffer" : "") +
                     (Call.NullFormat ? " null-format" : "") + (Call.OddFormatAddress ? " odd-format" : "") +
                     " format '";
  for (uint16_t Character : Call.Format) {
    if (Character >= 0x20 && Character < 0x7F) {
      Text += static_cast<char>(Character);
    } else {
      Text += "\\x" + std::to_string(Character);
    }
  }
  return Text + "'";
}

// The descriptions of the reports on the transcript, each checked for the module and the file.
std::vector<std::string> EngineReportDescriptions(const std::string &Transcript) {
  std::vector<std::string> Descriptions;
  for (const TRANSCRIPT_PART &Part : ReadTranscript(Transcript)) {
    if (!Part.Report) {
      Descriptions.push_back("unexpected transcript: " + Transcript);
      continue;
    }
    const ASSERTION_REPORT &Report = *Part.Report;
    bool SafeString = Report.File == "SafeString.cpp";
    bool Engine = Report.File == "PrintLibInternal.cpp";
    bool OddReport = Report.Description == "((UINTN)String & 0x00000001) == 0";
    bool RightFile = Report.Module == "Corvale" && (SafeString || Engine) && SafeString == OddReport;
    Descriptions.push_back(RightFile ? Report.Description : "report from the wrong file: " + Part.Text);
  }
  return Descriptions;
}

class GeneratedCases : public testing::TestWithParam<uint32_t> {
 protected:
  void RunCases(uint32_t Flags, uint32_t Seed, uint32_t Count);

  Bench::SerialCapture Capture;
  ARGUMENT_POOL Pool;
};

void GeneratedCases::RunCases(uint32_t Flags, uint32_t Seed, uint32_t Count) {
  GENERATOR Generator(Seed, Pool);
  std::mt19937 Random(Seed ^ 0x5A5A5A5A);
  const bool WideOut = (Flags & FMT_OUTPUT_WIDE) != 0;
  const bool WideFormat = (Flags & FMT_FORMAT_WIDE) != 0;
  const size_t CharacterSize = WideOut ? 2 : 1;
  uint32_t Failures = 0;

  for (uint32_t Index = 0; Index < Count && Failures < 5; ++Index) {
    GENERATED Case = Generator.Next(WideFormat);
    Reference::CALL Call;
    Call.Flags = Flags;
    Call.Format = Case.Format;
    Call.Slots = Case.Slots.data();
    const uint32_t Sizes[] = {0, 1, 2, 3, 4, 5, 8, 1 + static_cast<uint32_t>(Random() % 40),
                              1 + static_cast<uint32_t>(Random() % 200), 4096};
    Call.BufferSize = Sizes[Random() % (sizeof(Sizes) / sizeof(Sizes[0]))];
    Call.NullBuffer = Random() % 25 == 0;
    Call.NullFormat = Random() % 50 == 0;
    Call.OddFormatAddress = WideFormat && Random() % 8 == 0;
    const bool OddBuffer = Random() % 2 == 0;

    // The format ends at a guard page, terminator included.
    std::vector<uint8_t> FormatBytes;
    if (WideFormat) {
      FormatBytes = WideBytes(Case.Format, true);
    } else {
      for (uint16_t Character : Case.Format) {
        FormatBytes.push_back(static_cast<uint8_t>(Character));
      }
      FormatBytes.push_back(0);
    }
    GUARDED_BYTES FormatMemory(FormatBytes, Call.OddFormatAddress);

    std::vector<uint8_t> Area(GuardBytes + 1 + Call.BufferSize * CharacterSize + GuardBytes, GuardPattern);
    uint8_t *Buffer = Area.data() + GuardBytes + (OddBuffer ? 1 : 0);

    Reference::OUTCOME Expected = Reference::Run(Call);

    Capture.ClearTranscripts();
    Capture.Machine().ClearPortLog();
    UINTN Result = CallWithSlots(Call.NullBuffer ? nullptr : Buffer, Call.BufferSize, Flags,
                                 Call.NullFormat ? nullptr : FormatMemory.data(), Case.Slots.data(),
                                 std::make_index_sequence<SlotCount>());

    std::vector<uint8_t> ExpectedArea(Area.size(), GuardPattern);
    if (Expected.Writes && !Call.NullBuffer) {
      uint8_t *Into = ExpectedArea.data() + (Buffer - Area.data());
      for (size_t Character = 0; Character < Expected.Written.size(); ++Character) {
        Into[Character * CharacterSize] = static_cast<uint8_t>(Expected.Written[Character]);
        if (WideOut) {
          Into[Character * CharacterSize + 1] = static_cast<uint8_t>(Expected.Written[Character] >> 8);
        }
      }
    }
    bool Same = Result == Expected.Result && Area == ExpectedArea &&
                EngineReportDescriptions(Capture.FixedTranscript()) == Expected.Reports;
    if (!Same) {
      ++Failures;
      ADD_FAILURE() << "case " << Index << ": " << Describe(Call, OddBuffer) << "\n  result " << Result
                    << ", expected " << Expected.Result << (Area == ExpectedArea ? "" : "; the buffer differs")
                    << "\n  reports:\n" << Capture.FixedTranscript();
    }
  }
}

TEST_P(GeneratedCases, AgreeWithTheReferenceModel) {
  const uint32_t Flags = GetParam();
  // The flags enter the seed, so each mode combination has its own sequence of cases, and the seed
  // is the same on every run.
  RunCases(Flags, 0xC0DE0000 + Flags, 3000);
}

INSTANTIATE_TEST_SUITE_P(EveryModeCombination, GeneratedCases,
                         testing::Values(0u, FMT_OUTPUT_WIDE, FMT_FORMAT_WIDE, FMT_COUNT_ONLY,
                                         FMT_OUTPUT_WIDE | FMT_FORMAT_WIDE, FMT_OUTPUT_WIDE | FMT_COUNT_ONLY,
                                         FMT_FORMAT_WIDE | FMT_COUNT_ONLY,
                                         FMT_OUTPUT_WIDE | FMT_FORMAT_WIDE | FMT_COUNT_ONLY),
                         [](const testing::TestParamInfo<uint32_t> &Info) {
                           std::string Name;
                           Name += (Info.param & FMT_FORMAT_WIDE) ? "WideFormat" : "NarrowFormat";
                           Name += (Info.param & FMT_OUTPUT_WIDE) ? "WideOutput" : "NarrowOutput";
                           Name += (Info.param & FMT_COUNT_ONLY) ? "CountOnly" : "";
                           return Name;
                         });

}  // namespace
