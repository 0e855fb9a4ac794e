// The format engine: a format string and its arguments become text in a bounded buffer.
#pragma once

#include <Base.h>

inline constexpr UINTN FMT_LEFT_ALIGN = 0x0001;
inline constexpr UINTN FMT_SIGN_PLUS = 0x0002;
inline constexpr UINTN FMT_SIGN_SPACE = 0x0004;
inline constexpr UINTN FMT_GROUP_COMMA = 0x0008;
inline constexpr UINTN FMT_VALUE_64 = 0x0010;
inline constexpr UINTN FMT_ZERO_FILL = 0x0020;
inline constexpr UINTN FMT_OUTPUT_WIDE = 0x0040;
inline constexpr UINTN FMT_HEX = 0x0080;
inline constexpr UINTN FMT_FORMAT_WIDE = 0x0100;
inline constexpr UINTN FMT_WIDTH_GIVEN = 0x0200;
inline constexpr UINTN FMT_ARGUMENT_WIDE = 0x0400;
inline constexpr UINTN FMT_PRECISION_GIVEN = 0x0800;
inline constexpr UINTN FMT_ARGUMENT_BACKWARD = 0x1000;
inline constexpr UINTN FMT_COUNT_ONLY = 0x2000;
inline constexpr UINTN FMT_VALUE_UNSIGNED = 0x4000;

// The bits that a caller chooses; every other bit belongs to the directive being formatted.
inline constexpr UINTN FMT_CALLER_MODES = FMT_OUTPUT_WIDE | FMT_FORMAT_WIDE | FMT_COUNT_ONLY;

// The longest 16-bit format and the largest BufferSize for 16-bit output (a build constant).
inline constexpr UINTN PcdMaximumUnicodeStringLength = 1800000;

// Buffer holds BufferSize characters (8- or 16-bit as Flags say); Format is 8- or 16-bit likewise.
// Returns the characters written before the terminator (or counted, with FMT_COUNT_ONLY).
UINTN FormatToBuffer(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, va_list Arguments);
UINTN FormatText(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);
UINTN FormatTextWithFlags(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, ...);
