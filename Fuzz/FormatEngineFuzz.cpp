// The format engine on formats of any bytes, in every caller mode, checked against the tests' reference
// model. Everything the engine reads or writes is an allocation of exactly its size: the format with its
// terminator (at an odd address when asked), the buffer of BufferSize characters (at an odd address when
// asked, then ending where its allocation ends), and the arguments.
//
// The model says first what each argument slot of the format is taken as (its scan does not depend on the
// arguments' values), so every slot gets an argument of its kind: a string, GUID or time directive the
// address of one of three arguments made from the input, or 0 (the slot map decides); a '*' width or
// precision and a number, character or status a 32-bit value from a table of edges (0, 1, 2^31 - 1,
// 2^31, 2^32 - 1, ...) and four values of the input (the value map decides), so that every directive
// meets widths and precisions up to 2^32 - 1. Each argument is text of at least 14 characters ending in
// both an 8-bit and a 16-bit terminator, 16 bytes at least (a GUID; a time record reads 6), and nothing
// follows the terminators. A format has at most one character per slot, so it never consumes more slots
// than the call passes.
//
// The input, as FuzzedDataProvider takes it: from its end the modes byte, the buffer's placement and its
// size choice; from its front the three argument texts (each ended by a backslash and another character);
// from the end again the slot map (2 bits a slot), the value map (4 bits a slot) and the four values;
// what remains is the format.
//
// Oracle: the result, the buffer (written characters and untouched rest) and the assertion reports on the
// fixed UART equal the reference model's; and no access outside those allocations (AddressSanitizer).
#include <fuzzer/FuzzedDataProvider.h>

#include <Library/PrintLib.h>
#include <SerialCapture.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include <AssertionReports.h>
#include "ReferenceModel.h"

namespace {

constexpr size_t SlotCount = 96;
constexpr size_t ArgumentCount = 3;
constexpr uint8_t BufferFill = 0xA5;

template <size_t... INDEX>
UINTN CallWithSlots(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, const uint32_t *Slots,
                    std::index_sequence<INDEX...>) {
  return FormatTextWithFlags(Buffer, BufferSize, Flags, Format, Slots[INDEX]...);
}

std::string Joined(const std::vector<std::string> &Lines) {
  std::string Text;
  for (const std::string &Line : Lines) {
    Text += "\n    " + Line;
  }
  return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static Bench::SerialCapture Capture;
  FuzzedDataProvider Input(Data, Size);

  const uint8_t Modes = Input.ConsumeIntegral<uint8_t>();
  Reference::CALL Call;
  Call.Flags = ((Modes & 1) ? FMT_OUTPUT_WIDE : 0) | ((Modes & 2) ? FMT_FORMAT_WIDE : 0) |
               ((Modes & 4) ? FMT_COUNT_ONLY : 0);
  const bool WideOut = (Call.Flags & FMT_OUTPUT_WIDE) != 0;
  const bool WideFormat = (Call.Flags & FMT_FORMAT_WIDE) != 0;
  Call.NullBuffer = (Modes & 0x38) == 0x38;
  Call.NullFormat = (Modes & 0xC0) == 0xC0 && (Modes & 0x08) == 0;
  Call.OddFormatAddress = WideFormat && (Modes & 0x40) != 0;
  const bool OddBuffer = Input.ConsumeBool();
  const uint8_t SizeChoice = Input.ConsumeIntegral<uint8_t>();
  Call.BufferSize = SizeChoice < 200 ? SizeChoice % 40 : SizeChoice < 250 ? 40 + (SizeChoice - 200) * 8 : 1024;

  // The arguments and the slots that point at them.
  std::vector<std::unique_ptr<uint8_t[]>> Arguments;
  for (size_t Index = 0; Index < ArgumentCount; ++Index) {
    std::string Text = Input.ConsumeRandomLengthString(48);
    Text.resize(std::max<size_t>(Text.size(), 14), 'p');   // long enough for a GUID with its terminators
    Text.resize(Text.size() + 2 + Text.size() % 2, '\0');  // both terminators, and nothing after them
    Arguments.emplace_back(new uint8_t[Text.size()]);
    std::memcpy(Arguments.back().get(), Text.data(), Text.size());
  }
  const uint64_t SlotMap = Input.ConsumeIntegral<uint64_t>();
  const uint64_t ValueMap = Input.ConsumeIntegral<uint64_t>();
  uint32_t Values[16] = {0, 1, 2, 0x41, 38, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000,
                         0x80000001, 0x80000002, 0xFFFFFFFE, 0xFFFFFFFF};
  for (size_t Index = 12; Index < 16; ++Index) {
    Values[Index] = Input.ConsumeIntegral<uint32_t>();
  }

  // The format: the rest of the input, up to its first zero character and at most one character a slot.
  const std::vector<uint8_t> Rest = Input.ConsumeRemainingBytes<uint8_t>();
  const size_t Width = WideFormat ? 2 : 1;
  for (size_t At = 0; At + Width <= Rest.size() && Call.Format.size() < SlotCount; At += Width) {
    const uint16_t Character = WideFormat ? static_cast<uint16_t>(Rest[At] | Rest[At + 1] << 8) : Rest[At];
    if (Character == 0) {
      break;
    }
    Call.Format.push_back(Character);
  }
  const size_t FormatBytes = (Call.Format.size() + 1) * Width;
  std::unique_ptr<uint8_t[]> FormatMemory(new uint8_t[FormatBytes + (Call.OddFormatAddress ? 1 : 0)]);
  uint8_t *Format = FormatMemory.get() + (Call.OddFormatAddress ? 1 : 0);
  for (size_t Index = 0; Index <= Call.Format.size(); ++Index) {
    const uint16_t Character = Index < Call.Format.size() ? Call.Format[Index] : 0;
    std::memcpy(Format + Index * Width, &Character, Width);
  }

  // The slots, each as the format takes it (the model's count-only scan of the whole format says how).
  uint32_t Slots[SlotCount];
  Reference::CALL Scan = Call;
  Scan.Flags |= Reference::CountOnly;
  Scan.NullFormat = false;
  Scan.BufferSize = 1;
  std::fill(std::begin(Slots), std::end(Slots), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Arguments[0].get())));
  Scan.Slots = Slots;
  const std::vector<Reference::SLOT_USE> Uses = Reference::Run(Scan).SlotUses;
  for (size_t Slot = 0; Slot < SlotCount; ++Slot) {
    const bool Address = Slot < Uses.size() && Uses[Slot] == Reference::SLOT_USE::Address;
    const unsigned Choice = (SlotMap >> (2 * (Slot % 32))) & 3;
    Slots[Slot] = !Address                   ? Values[(ValueMap >> (4 * (Slot % 16))) & 15]
                  : Choice == ArgumentCount ? 0
                                            : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Arguments[Choice].get()));
  }
  Call.Slots = Slots;

  const size_t CharacterSize = WideOut ? 2 : 1;
  const size_t BufferBytes = Call.BufferSize * CharacterSize;
  std::unique_ptr<uint8_t[]> BufferMemory(new uint8_t[BufferBytes + 1]);
  uint8_t *const Buffer = BufferMemory.get() + (OddBuffer ? 1 : 0);  // ends where the allocation ends when odd
  std::memset(BufferMemory.get(), BufferFill, BufferBytes + 1);

  const Reference::OUTCOME Expected = Reference::Run(Call);
  Capture.ClearTranscripts();
  Capture.Machine().ClearPortLog();  // the machine logs every port access: kept short, not grown for ever
  const UINTN Result = CallWithSlots(Call.NullBuffer ? nullptr : Buffer, Call.BufferSize, Call.Flags,
                                     Call.NullFormat ? nullptr : Format, Slots, std::make_index_sequence<SlotCount>());

  FUZZ_CHECK(Result == Expected.Result, "flags 0x%X, size %u: the engine gives %u, the model %u", Call.Flags,
             Call.BufferSize, static_cast<unsigned>(Result), Expected.Result);
  std::vector<uint8_t> ExpectedBuffer(BufferBytes, BufferFill);
  if (Expected.Writes && !Call.NullBuffer) {
    FUZZ_CHECK(Expected.Written.size() * CharacterSize <= BufferBytes, "the model writes past the buffer");
    for (size_t Character = 0; Character < Expected.Written.size(); ++Character) {
      std::memcpy(&ExpectedBuffer[Character * CharacterSize], &Expected.Written[Character], CharacterSize);
    }
  }
  FUZZ_CHECK(BufferBytes == 0 || std::memcmp(ExpectedBuffer.data(), Buffer, BufferBytes) == 0,
             "flags 0x%X, size %u: the buffer differs from the model's", Call.Flags, Call.BufferSize);
  FUZZ_CHECK(BufferMemory[OddBuffer ? 0 : BufferBytes] == BufferFill, "a byte beside the buffer was written");
  const std::vector<std::string> Reports = ReportedDescriptions(Capture.FixedTranscript());
  FUZZ_CHECK(Reports == Expected.Reports, "flags 0x%X: the reports differ:%s\n  the model's:%s", Call.Flags,
             Joined(Reports).c_str(), Joined(Expected.Reports).c_str());
  return 0;
}
