// The two configuration bytes that the platform keeps behind I/O ports: the debug configuration byte
// (level setting and sinks) and the assertion halt byte. Both are read afresh at every use.
#include <Library/SerialPortLib.h>
#include <PlatformOperations.h>

UINTN ReadDebugConfiguration() {
  UINT8 Configuration = PlatformIoRead8(DEBUG_CONFIGURATION_PORT);
  if ((Configuration & DEBUG_CONFIGURATION_OVERRIDE) != 0) {
    return DEBUG_CONFIGURATION_FALLBACK;
  }
  return Configuration;
}

BOOLEAN AssertHaltEnabled() {
  if (PlatformIoRead8(ASSERT_HALT_PORT) >= ASSERT_HALT_DISABLED) {
    return FALSE;
  }
  return (PlatformIoRead8(ASSERT_HALT_PORT) & ASSERT_HALT_REQUESTED) != 0 ? TRUE : FALSE;
}
