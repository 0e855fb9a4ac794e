// The two configuration bytes that the platform keeps behind I/O ports: the debug configuration byte
// (level setting and sinks) and the assertion halt byte. Both are read afresh at every use.
#include <Library/SerialPortLib.h>
#include <PlatformOperations.h>

namespace {
constexpr UINT32 LevelMasks[4] = {0x00000000, 0x80000002, 0x80000042, 0x800355CF};
constexpr UINT8 HaltDisabled = 0x80;
constexpr UINT8 HaltRequested = 0x40;
}  // namespace

UINT8 ReadDebugConfiguration() {
  UINT8 Configuration = PlatformIoRead8(DEBUG_CONFIGURATION_PORT);
  if ((Configuration & DEBUG_CONFIGURATION_OVERRIDE) != 0) {
    return DEBUG_CONFIGURATION_FALLBACK;
  }
  return Configuration;
}

UINT32 DebugLevelMask(UINT8 Configuration) { return LevelMasks[Configuration & DEBUG_CONFIGURATION_LEVEL_MASK]; }

BOOLEAN AssertHaltEnabled() {
  if (PlatformIoRead8(ASSERT_HALT_PORT) >= HaltDisabled) {
    return FALSE;
  }
  return (PlatformIoRead8(ASSERT_HALT_PORT) & HaltRequested) != 0 ? TRUE : FALSE;
}
