// Reading a PE32 image and turning it into a TE image. Every input that would not make a TE image able to
// run where it lies is refused with a message that says what is wrong; nothing here writes a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TeConvert {

struct SectionHeader {
  std::string Name;
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
};

struct PeImage {
  uint16_t Machine;
  uint16_t Subsystem;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint32_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint32_t SizeOfImage;
  uint32_t SectionTableOffset;  // becomes the TE image's StrippedSize
  uint32_t RelocationRva, RelocationSize;
  uint32_t DebugRva, DebugSize;
  std::vector<SectionHeader> Sections;
};

// Parses File as an IA32 PE32 image; returns false and sets Error when it is not one that can become TE.
bool ParsePe32(const std::vector<uint8_t> &File, PeImage &Image, std::string &Error);

// The TE image: its 40-byte header, then File from the section table on.
std::vector<uint8_t> BuildTe(const std::vector<uint8_t> &File, const PeImage &Image);

}  // namespace TeConvert
