// Debug messages and assertion reports: filtered by the level setting of the debug configuration byte,
// formatted into a 256-byte buffer of the call's own and written to the serial sinks that byte chooses.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>

namespace {
constexpr UINTN MessageBufferSize = 256;

// AsciiStrLen of the message: the message is this library's own buffer, never null, so the length is
// counted here, without the null check (and its report) that cannot fail.
UINTN MessageLength(const CHAR8 *Message) {
  UINTN Length = 0;
  while (Message[Length] != '\0') {
    ++Length;
  }
  return Length;
}

void WriteToSinks(UINTN Configuration, const CHAR8 *Message) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Message);
  if ((Configuration & DEBUG_CONFIGURATION_PLATFORM_UART) != 0) {
    PlatformUartWrite(Bytes, MessageLength(Message));
  }
  if ((Configuration & DEBUG_CONFIGURATION_FIXED_UART) != 0) {
    FixedUartWrite(Bytes, MessageLength(Message));
  }
}

// The message in a buffer of its own frame: DebugPrint's check reports before this frame exists.
[[gnu::noinline]] void WriteMessage(const CHAR8 *Format, va_list Arguments) {
  CHAR8 Buffer[MessageBufferSize];
  Buffer[0] = '\0';  // a rejected format leaves the buffer as it was: then the message is empty
  FormatToBuffer(Buffer, sizeof(Buffer), 0, Format, Arguments);
  WriteToSinks(ReadDebugConfiguration(), Buffer);
}
}  // namespace

void DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  ASSERT(Format != ((void *) 0));

  if ((ErrorLevel & DebugLevelMask(ReadDebugConfiguration())) == 0) {
    return;
  }

  va_list Arguments;
  va_start(Arguments, Format);
  WriteMessage(Format, Arguments);
  va_end(Arguments);
}

void DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  // The buffer, its size and the format are this library's own, so the engine never refuses this call: it
  // always leaves its text and terminator in the buffer.
  CHAR8 Buffer[MessageBufferSize];
  // "ASSERT [%a] %a(%d): %a\n" with the module name for the first %a: the name is no directive's argument.
  FormatText(Buffer, sizeof(Buffer), "ASSERT [" DEBUG_MODULE_NAME "] %a(%d): %a\n", FileName, LineNumber, Description);

  WriteToSinks(ReadDebugConfiguration(), Buffer);

  if (AssertHaltEnabled()) {
    CpuDeadLoop();
  }
}

void DebugAssertStatus(EFI_STATUS Status, const CHAR8 *FileName, UINTN LineNumber, DEBUG_STATUS_CHECK_KIND Check) {
  DebugPrint(DEBUG_ERROR,
             Check == DEBUG_RETURN_ERROR_CHECK ? "\nASSERT_RETURN_ERROR (Status = %r)\n" : "\nASSERT_EFI_ERROR (Status = %r)\n",
             Status);
  DebugAssert(FileName, LineNumber, "!(((INTN)(RETURN_STATUS)(Status)) < 0)");
}
