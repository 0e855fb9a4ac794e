/*
 * Talks to a device that keeps the read position itself: writing a key to the selector port starts
 * that item at its first byte, and each read of the data port moves on by one. Every reader must
 * therefore consume exactly the bytes the layout holds.
 */
#include "FirmwareConfig.h"

#include "HarnessCpu.h"

namespace {

constexpr UINT16 SelectorPort = 0x510;
constexpr UINT16 DataPort = 0x511;
constexpr UINT16 SignatureKey = 0x0000;
constexpr UINT16 ProcessorCountKey = 0x0005;
constexpr UINT16 FileDirectoryKey = 0x0019;
constexpr UINTN FileNameSize = 56;

// The first byte read is the lowest: 02 then 00 gives 2. Size may be at most 4.
UINT32 ReadItem(UINT16 Key, UINTN Size) {
  HarnessCpu::Out16(SelectorPort, Key);
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value |= static_cast<UINT32>(HarnessCpu::In8(DataPort)) << (8 * Index);
  }
  return Value;
}

// The file directory is big-endian, unlike the numbered items.
UINT32 ReadBigEndian(UINTN Size) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value = (Value << 8) | HarnessCpu::In8(DataPort);
  }
  return Value;
}

bool Present() { return ReadItem(SignatureKey, 4) == 0x554D4551; }  // "QEMU"

}  // namespace

namespace FirmwareConfig {

UINT32 ProcessorCount() {
  if (!Present()) {
    return 0;
  }
  return ReadItem(ProcessorCountKey, 2);
}

bool ReadTextFile(const char *Name, char *Buffer, UINTN Size) {
  Buffer[0] = '\0';
  if (Size == 0 || !Present()) {
    return false;
  }
  HarnessCpu::Out16(SelectorPort, FileDirectoryKey);
  const UINT32 Count = ReadBigEndian(4);
  for (UINT32 File = 0; File < Count; File++) {
    const UINT32 FileSize = ReadBigEndian(4);
    const UINT16 Key = static_cast<UINT16>(ReadBigEndian(2));
    (void)ReadBigEndian(2);
    bool Same = true;
    bool Ended = false;
    // All 56 name bytes are read even after a mismatch, or the next entry would start at the wrong
    // place.
    for (UINTN Index = 0; Index < FileNameSize; Index++) {
      const char Character = static_cast<char>(HarnessCpu::In8(DataPort));
      // Stops comparing at the first terminator, so Name is not read past its end.
      if (!Ended) {
        Same = Same && Character == Name[Index];
        Ended = Character == '\0' || Name[Index] == '\0';
      }
    }
    if (Same) {
      HarnessCpu::Out16(SelectorPort, Key);
      UINTN Length = 0;
      // Keeps one byte for the terminator; a longer file is cut short and still counts as found.
      for (; Length + 1 < Size && Length < FileSize; Length++) {
        Buffer[Length] = static_cast<char>(HarnessCpu::In8(DataPort));
      }
      Buffer[Length] = '\0';
      return true;
    }
  }
  return false;
}

}  // namespace FirmwareConfig
