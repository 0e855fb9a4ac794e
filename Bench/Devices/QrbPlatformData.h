// The boot package's data that the debug output reads from physical memory: the QRB global data, whose
// address stands at 0xFED00148, and the memory-initialisation parameter block that it points to.
#pragma once

#include <SimulatedMachine.h>

#include <string>

namespace Bench {

struct QRB_PLATFORM_DATA {
  static constexpr UINT32 DefaultGlobalDataAddress = 0x00070000;
  static constexpr UINT32 DefaultParameterBlockAddress = 0x00071000;

  UINT32 GlobalDataAddress = DefaultGlobalDataAddress;  // the value stored at 0xFED00148
  UINT32 Signature = 0x44425251;                        // "QRBD"
  UINT8 TestedByte = 0;                                 // offset 0x15, 0 when valid
  UINT32 ParameterBlockAddress = DefaultParameterBlockAddress;  // offset 0x5C; 0: no block
  std::string ParameterBlockSignature = "VXNUPD_M";    // its first 8 bytes
  UINT8 SerialDebugEnable = 1;                          // offset 0x1EA
  UINT16 PlatformUartBase = 0x3F8;                      // offset 0x1EC
};

inline constexpr UINT32 QRB_GLOBAL_DATA_POINTER = 0xFED00148;
inline constexpr UINT32 QRB_GLOBAL_DATA_SIZE = 0x60;
inline constexpr UINT32 QRB_PARAMETER_BLOCK_SIZE = 0x200;

// Stores only the pointer at 0xFED00148 (0 and 0xFFFFFFFF are what boards without the data show).
void PlaceQrbPointer(UINT32 Value);
// Maps the pointer, the global data at its address (unless that is 0 or 0xFFFFFFFF) and the parameter
// block at its address (unless 0), filled from Data.
void PlaceQrbPlatformData(const QRB_PLATFORM_DATA &Data);

}  // namespace Bench
