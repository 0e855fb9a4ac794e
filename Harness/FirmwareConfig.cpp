#include "FirmwareConfig.h"

#include "HarnessCpu.h"

namespace {

constexpr UINT16 SelectorPort = 0x510;
constexpr UINT16 DataPort = 0x511;
constexpr UINT16 SignatureKey = 0x0000;
constexpr UINT16 ProcessorCountKey = 0x0005;

UINT32 ReadItem(UINT16 Key, UINTN Size) {
  HarnessCpu::Out16(SelectorPort, Key);
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value |= static_cast<UINT32>(HarnessCpu::In8(DataPort)) << (8 * Index);
  }
  return Value;
}

}  // namespace

namespace FirmwareConfig {

UINT32 ProcessorCount() {
  if (ReadItem(SignatureKey, 4) != 0x554D4551) {  // "QEMU"
    return 0;
  }
  return ReadItem(ProcessorCountKey, 2);
}

}  // namespace FirmwareConfig
