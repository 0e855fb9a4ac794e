// The platform UART, whose base and enable flag the boot package publishes through the QRB global data.
// It is used as found: never probed or programmed here.
#include <Library/SerialPortLib.h>
#include <PlatformOperations.h>

#include "UartTransmit.h"

namespace {
constexpr UINT32 QrbSignature = 0x44425251;  // "QRBD"
constexpr UINT32 QrbSignatureOffset = 0x00;
constexpr UINT32 QrbTestedByteOffset = 0x15;
constexpr UINT32 QrbParameterBlockOffset = 0x5C;

constexpr UINT32 ParameterBlockSignatureLow = 0x554E5856;   // "VXNU"
constexpr UINT32 ParameterBlockSignatureHigh = 0x4D5F4450;  // "PD_M"
constexpr UINT32 SerialDebugEnableOffset = 0x1EA;
constexpr UINT32 PlatformUartBaseOffset = 0x1EC;

// The address of the memory-initialisation parameter block, or 0 when the QRB global data is not valid.
// The tests run in order and no field is read after one has failed.
UINT32 LocateParameterBlock() {
  UINT32 GlobalData = PlatformPhysicalRead32(QRB_GLOBAL_DATA_POINTER_ADDRESS);
  if (GlobalData == 0 || GlobalData == 0xFFFFFFFF) {
    return 0;
  }
  if (PlatformPhysicalRead32(GlobalData + QrbSignatureOffset) != QrbSignature) {
    return 0;
  }
  if (PlatformPhysicalRead8(GlobalData + QrbTestedByteOffset) != 0) {
    return 0;
  }
  return PlatformPhysicalRead32(GlobalData + QrbParameterBlockOffset);
}

}  // namespace

UINT8 PlatformSerialDebugEnabled() {
  UINT32 ParameterBlock = LocateParameterBlock();
  if (ParameterBlock == 0) {
    return 1;
  }
  return PlatformPhysicalRead8(ParameterBlock + SerialDebugEnableOffset);
}

UINT16 GetPlatformUartBase() {
  UINT32 ParameterBlock = LocateParameterBlock();
  if (ParameterBlock == 0 || PlatformPhysicalRead32(ParameterBlock) != ParameterBlockSignatureLow ||
      PlatformPhysicalRead32(ParameterBlock + 4) != ParameterBlockSignatureHigh) {
    return PLATFORM_UART_DEFAULT_BASE;
  }
  return PlatformPhysicalRead16(ParameterBlock + PlatformUartBaseOffset);
}

UINTN PlatformUartWrite(const UINT8 *Buffer, UINTN NumberOfBytes) {
  if (PlatformSerialDebugEnabled() == 0) {
    return 0;
  }
  if (Buffer == nullptr) {
    return 0;
  }
  UINT16 Base = GetPlatformUartBase();
  if (Base == 0) {
    return 0;
  }
  return UartTransmit(Base, Buffer, NumberOfBytes, UART_BURST_MASK_SINGLE_BYTE);
}
