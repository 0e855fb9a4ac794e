/*
 * Lays out a QRB_PLATFORM_DATA in the simulated machine's physical memory, with multi-byte numbers
 * low byte first. The pointer is written first, then the global data, then the parameter block.
 * Bytes of the two areas for which the structure has no field are not written here.
 */
#include "QrbPlatformData.h"

#include <algorithm>
#include <cstring>

namespace Bench {

namespace {
constexpr UINT32 SignatureOffset = 0x00;
constexpr UINT32 TestedByteOffset = 0x15;
constexpr UINT32 ParameterBlockPointerOffset = 0x5C;
constexpr UINT32 SerialDebugEnableOffset = 0x1EA;
constexpr UINT32 PlatformUartBaseOffset = 0x1EC;

void Store32(UINT8 *Bytes, UINT32 Value) {
  for (int Index = 0; Index < 4; ++Index) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}
}  // namespace

void PlaceQrbPointer(UINT32 Value) {
  auto &Machine = Simulated::Machine::Instance();
  Store32(Machine.MapPhysical(QRB_GLOBAL_DATA_POINTER, 4), Value);
}

void PlaceQrbPlatformData(const QRB_PLATFORM_DATA &Data) {
  auto &Machine = Simulated::Machine::Instance();
  PlaceQrbPointer(Data.GlobalDataAddress);
  if (Data.GlobalDataAddress != 0 && Data.GlobalDataAddress != 0xFFFFFFFF) {
    UINT8 *Global = Machine.MapPhysical(Data.GlobalDataAddress, QRB_GLOBAL_DATA_SIZE);
    Store32(Global + SignatureOffset, Data.Signature);
    Global[TestedByteOffset] = Data.TestedByte;
    Store32(Global + ParameterBlockPointerOffset, Data.ParameterBlockAddress);
  }
  // Tested apart from the global data's address, so a block can be placed even when nothing points
  // to it.
  if (Data.ParameterBlockAddress != 0) {
    UINT8 *Block = Machine.MapPhysical(Data.ParameterBlockAddress, QRB_PARAMETER_BLOCK_SIZE);
    // Copies no terminator; a signature shorter than 8 bytes leaves the remaining bytes as they
    // were.
    std::memcpy(Block, Data.ParameterBlockSignature.data(), std::min<size_t>(8, Data.ParameterBlockSignature.size()));
    Block[SerialDebugEnableOffset] = Data.SerialDebugEnable;
    Block[PlatformUartBaseOffset] = static_cast<UINT8>(Data.PlatformUartBase);
    Block[PlatformUartBaseOffset + 1] = static_cast<UINT8>(Data.PlatformUartBase >> 8);
  }
}

}  // namespace Bench
