// The two configuration bytes that the platform keeps behind I/O ports: the debug configuration byte
// (level setting and sinks) and the assertion halt byte. Both are read afresh at every use.
#include <Library/SerialPortLib.h>
#include <PlatformOperations.h>

namespace {
constexpr UINT8 HaltDisabled = 0x80;
constexpr UINT8 HaltRequested = 0x40;
}  // namespace

UINTN ReadDebugConfiguration() {
  UINT8 Configuration = PlatformIoRead8(DEBUG_CONFIGURATION_PORT);
  if ((Configuration & DEBUG_CONFIGURATION_OVERRIDE) != 0) {
    return DEBUG_CONFIGURATION_FALLBACK;
  }
  return Configuration;
}

BOOLEAN AssertHaltEnabled() {
  if (PlatformIoRead8(ASSERT_HALT_PORT) >= HaltDisabled) {
    return FALSE;
  }
  return (PlatformIoRead8(ASSERT_HALT_PORT) & HaltRequested) != 0 ? TRUE : FALSE;
}
