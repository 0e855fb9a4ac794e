// Temporary stand-in until the format engine lands: writes only the terminator.
#include <Library/PrintLib.h>

UINTN FormatToBuffer(void *Buffer, UINTN BufferSize, UINTN, const void *, va_list) {
  if (Buffer != nullptr && BufferSize > 0) {
    *static_cast<CHAR8 *>(Buffer) = '\0';
  }
  return 0;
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
