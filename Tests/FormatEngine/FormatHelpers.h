// Calls of the engine as a caller makes them, returning what it wrote.
#pragma once

#include <Library/PrintLib.h>

#include <string>
#include <vector>

namespace FormatTest {

inline constexpr UINTN LargeBuffer = 512;

// 8-bit format, 8-bit output, no flags, a large buffer.
template <typename... ARGUMENTS>
std::string Format(const char *FormatString, ARGUMENTS... Arguments) {
  CHAR8 Buffer[LargeBuffer];
  UINTN Count = FormatText(Buffer, sizeof(Buffer), FormatString, Arguments...);
  return std::string(Buffer, Count);
}

// The same into a buffer of BufferSize characters; Result receives the count.
template <typename... ARGUMENTS>
std::string FormatInto(UINTN BufferSize, UINTN &Result, const char *FormatString, ARGUMENTS... Arguments) {
  std::vector<CHAR8> Buffer(BufferSize + 1, '#');
  Result = FormatText(Buffer.data(), BufferSize, FormatString, Arguments...);
  return std::string(Buffer.data(), Result);
}

// 8-bit format, 16-bit output.
template <typename... ARGUMENTS>
std::u16string FormatWide(const char *FormatString, ARGUMENTS... Arguments) {
  CHAR16 Buffer[LargeBuffer];
  UINTN Count = FormatTextWithFlags(Buffer, LargeBuffer, FMT_OUTPUT_WIDE, FormatString, Arguments...);
  return std::u16string(reinterpret_cast<const char16_t *>(Buffer), Count);
}

// 16-bit format; Output says whether the output is 16-bit too. The 8-bit output comes back widened.
template <typename... ARGUMENTS>
std::u16string FormatFromWide(const std::u16string &FormatString, bool WideOutput, ARGUMENTS... Arguments) {
  if (WideOutput) {
    CHAR16 Buffer[LargeBuffer];
    UINTN Count = FormatTextWithFlags(Buffer, LargeBuffer, FMT_FORMAT_WIDE | FMT_OUTPUT_WIDE, FormatString.c_str(),
                                      Arguments...);
    return std::u16string(reinterpret_cast<const char16_t *>(Buffer), Count);
  }
  UINT8 Buffer[LargeBuffer];
  UINTN Count = FormatTextWithFlags(Buffer, LargeBuffer, FMT_FORMAT_WIDE, FormatString.c_str(), Arguments...);
  return std::u16string(Buffer, Buffer + Count);
}

// The count of a count-only call.
template <typename... ARGUMENTS>
UINTN CountOnly(void *Buffer, UINTN BufferSize, UINTN Flags, const char *FormatString, ARGUMENTS... Arguments) {
  return FormatTextWithFlags(Buffer, BufferSize, Flags | FMT_COUNT_ONLY, FormatString, Arguments...);
}

inline std::u16string Units(const std::string &Narrow) { return std::u16string(Narrow.begin(), Narrow.end()); }

}  // namespace FormatTest
