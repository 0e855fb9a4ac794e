// An independent model of the format engine, written from the description of its algorithm with plain
// standard-library code: it composes each item as leading fill, sign, precision fill, text and trailing
// fill, keeps the output as runs of characters (so that a fill of 2^31 costs nothing), and then applies
// the buffer's bound. It shares no code with the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Reference {

inline constexpr uint32_t OutputWide = 0x0040;
inline constexpr uint32_t FormatWide = 0x0100;
inline constexpr uint32_t CountOnly = 0x2000;
inline constexpr uint32_t LongestWideString = 1800000;

struct CALL {
  uint32_t Flags = 0;               // only the three caller modes matter
  std::vector<uint16_t> Format;     // the format's characters, without its terminator
  bool NullFormat = false;
  bool OddFormatAddress = false;    // a 16-bit format placed at an odd address
  bool NullBuffer = false;
  uint32_t BufferSize = 0;
  const uint32_t *Slots = nullptr;  // the argument list as 32-bit slots, 64-bit values low half first
};

// What the call took an argument slot as: a width or precision ('*'), a value (a number, a character, a
// status) or an address (a string, a GUID, a time record).
enum class SLOT_USE : uint8_t { Count, Value, Address };

struct OUTCOME {
  uint32_t Result = 0;
  bool Writes = false;              // false: the buffer must be untouched
  std::vector<uint16_t> Written;    // the characters written, terminator included
  std::vector<std::string> Reports; // descriptions of the assertion reports, in order
  std::vector<SLOT_USE> SlotUses;   // each slot the scan took, in order
};

OUTCOME Run(const CALL &Call);

}  // namespace Reference
