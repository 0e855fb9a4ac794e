// The format engine: a format string and its arguments become text in a bounded buffer.
#pragma once

#include <Base.h>

// The caller modes of FormatToBuffer and FormatTextWithFlags, in any combination; FormatText passes none.
// Every other bit of Flags is the engine's own and has no effect when a caller passes it.
inline constexpr UINTN FMT_OUTPUT_WIDE = 0x0040;  // 16-bit output characters; BufferSize counts them
inline constexpr UINTN FMT_FORMAT_WIDE = 0x0100;  // a 16-bit format string
inline constexpr UINTN FMT_COUNT_ONLY = 0x2000;   // write nothing, return the characters a call would write
inline constexpr UINTN FMT_CALLER_MODES = FMT_OUTPUT_WIDE | FMT_FORMAT_WIDE | FMT_COUNT_ONLY;

// The longest 16-bit format and the largest BufferSize for 16-bit output (a build constant).
inline constexpr UINTN PcdMaximumUnicodeStringLength = 1800000;

// Buffer holds BufferSize characters (8- or 16-bit as Flags say); Format is 8- or 16-bit likewise.
// Returns the characters written before the terminator (or counted, with FMT_COUNT_ONLY).
UINTN FormatToBuffer(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format,
                                               va_list Arguments);
UINTN FormatText(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);
UINTN FormatTextWithFlags(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, ...);
