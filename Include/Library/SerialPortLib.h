// The two serial sinks (the fixed UART at 0xC00 and the platform UART) and the configuration bytes.
#pragma once

#include <Base.h>

inline constexpr UINT16 DEBUG_CONFIGURATION_PORT = 0xC8B;
inline constexpr UINT16 ASSERT_HALT_PORT = 0xC8A;
inline constexpr UINT16 FIXED_UART_BASE = 0xC00;
inline constexpr UINT16 PLATFORM_UART_DEFAULT_BASE = 0x3F8;
inline constexpr UINT32 QRB_GLOBAL_DATA_POINTER_ADDRESS = 0xFED00148;

// Debug configuration byte: bits 0-1 level setting, bit 2 platform UART, bit 3 fixed UART,
// bit 7 replaces the whole byte by DEBUG_CONFIGURATION_FALLBACK.
inline constexpr UINT8 DEBUG_CONFIGURATION_LEVEL_MASK = 0x03;
inline constexpr UINT8 DEBUG_CONFIGURATION_PLATFORM_UART = 0x04;
inline constexpr UINT8 DEBUG_CONFIGURATION_FIXED_UART = 0x08;
inline constexpr UINT8 DEBUG_CONFIGURATION_OVERRIDE = 0x80;
inline constexpr UINT8 DEBUG_CONFIGURATION_FALLBACK = 0x0B;

// Reads port 0xC8B once, applying the bit-7 rule. The byte comes back zero-extended to a native word,
// as its callers test and pass it on.
UINTN ReadDebugConfiguration();
// The level masks that the level setting (bits 0-1 of the debug configuration byte) selects.
inline constexpr UINT32 DEBUG_LEVEL_MASKS[4] = {0x00000000, 0x80000002, 0x80000042, 0x800355CF};
// The level mask that a configuration byte selects (inline: one table read where the level is tested).
inline UINT32 DebugLevelMask(UINTN Configuration) {
  return DEBUG_LEVEL_MASKS[Configuration & DEBUG_CONFIGURATION_LEVEL_MASK];
}
// Assertion halt byte: bit 7 set turns halting off (the byte is read once); otherwise bit 6 of a second
// read asks for the halt.
inline constexpr UINT8 ASSERT_HALT_DISABLED = 0x80;
inline constexpr UINT8 ASSERT_HALT_REQUESTED = 0x40;
// True when an assertion report is to halt (port 0xC8A, read once or twice).
BOOLEAN AssertHaltEnabled();

void FixedUartInitialize();
UINTN FixedUartWrite(const UINT8 *Buffer, UINTN NumberOfBytes);

UINT8 PlatformSerialDebugEnabled();
UINT16 GetPlatformUartBase();
UINTN PlatformUartWrite(const UINT8 *Buffer, UINTN NumberOfBytes);
