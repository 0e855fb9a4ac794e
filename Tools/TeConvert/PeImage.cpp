#include "PeImage.h"

#include <cstring>

namespace TeConvert {

namespace {

constexpr uint16_t IMAGE_FILE_MACHINE_I386 = 0x014C;
constexpr uint16_t PE32_MAGIC = 0x010B;
constexpr uint32_t TE_HEADER_SIZE = 40;
constexpr uint32_t DIRECTORY_BASE_RELOCATION = 5;
constexpr uint32_t DIRECTORY_DEBUG = 6;

uint16_t Read16(const std::vector<uint8_t> &File, size_t Offset) {
  return static_cast<uint16_t>(File[Offset] | File[Offset + 1] << 8);
}

uint32_t Read32(const std::vector<uint8_t> &File, size_t Offset) {
  return static_cast<uint32_t>(Read16(File, Offset)) | static_cast<uint32_t>(Read16(File, Offset + 2)) << 16;
}

void Put16(std::vector<uint8_t> &Out, size_t Offset, uint16_t Value) {
  Out[Offset] = static_cast<uint8_t>(Value);
  Out[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}

void Put32(std::vector<uint8_t> &Out, size_t Offset, uint32_t Value) {
  Put16(Out, Offset, static_cast<uint16_t>(Value));
  Put16(Out, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

bool Fail(std::string &Error, std::string Message) {
  Error = std::move(Message);
  return false;
}

}  // namespace

bool ParsePe32(const std::vector<uint8_t> &File, PeImage &Image, std::string &Error) {
  if (File.size() < 0x40 || File[0] != 'M' || File[1] != 'Z') {
    return Fail(Error, "not a PE32 image: no MZ header");
  }
  uint32_t PeOffset = Read32(File, 0x3C);
  if (static_cast<uint64_t>(PeOffset) + 24 > File.size()) {
    return Fail(Error, "truncated file: the PE header lies beyond the end of the file");
  }
  if (std::memcmp(&File[PeOffset], "PE\0\0", 4) != 0) {
    return Fail(Error, "not a PE32 image: no PE signature");
  }
  size_t Coff = PeOffset + 4;
  Image.Machine = Read16(File, Coff);
  uint16_t NumberOfSections = Read16(File, Coff + 2);
  uint16_t SizeOfOptionalHeader = Read16(File, Coff + 16);
  size_t Optional = Coff + 20;
  if (Optional + 2 > File.size()) {
    return Fail(Error, "truncated file: no optional header");
  }
  if (Read16(File, Optional) != PE32_MAGIC) {
    return Fail(Error, "not a PE32 image: optional header magic is not 0x10B");
  }
  if (Image.Machine != IMAGE_FILE_MACHINE_I386) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "machine 0x%04X is not IA32 (0x014C)", Image.Machine);
    return Fail(Error, Text);
  }
  if (SizeOfOptionalHeader < 96 || Optional + SizeOfOptionalHeader > File.size()) {
    return Fail(Error, "truncated file: the optional header runs past the end of the file");
  }
  Image.AddressOfEntryPoint = Read32(File, Optional + 16);
  Image.BaseOfCode = Read32(File, Optional + 20);
  Image.ImageBase = Read32(File, Optional + 28);
  Image.SectionAlignment = Read32(File, Optional + 32);
  Image.FileAlignment = Read32(File, Optional + 36);
  Image.Subsystem = Read16(File, Optional + 68);
  uint32_t DirectoryCount = Read32(File, Optional + 92);
  if (96 + static_cast<uint64_t>(DirectoryCount) * 8 > SizeOfOptionalHeader) {
    return Fail(Error, "malformed optional header: its data directories do not fit in it");
  }
  auto Directory = [&](uint32_t Index, uint32_t &Rva, uint32_t &Size) {
    Rva = Index < DirectoryCount ? Read32(File, Optional + 96 + 8 * Index) : 0;
    Size = Index < DirectoryCount ? Read32(File, Optional + 100 + 8 * Index) : 0;
  };
  Directory(DIRECTORY_BASE_RELOCATION, Image.RelocationRva, Image.RelocationSize);
  Directory(DIRECTORY_DEBUG, Image.DebugRva, Image.DebugSize);
  if (Image.SectionAlignment != Image.FileAlignment) {
    return Fail(Error, "section alignment " + std::to_string(Image.SectionAlignment) +
                           " differs from file alignment " + std::to_string(Image.FileAlignment) +
                           ": a TE image must run where it lies");
  }
  if (NumberOfSections == 0 || NumberOfSections > 255) {
    return Fail(Error, "a TE image holds 1 to 255 sections, this one has " + std::to_string(NumberOfSections));
  }
  Image.SectionTableOffset = static_cast<uint32_t>(Optional + SizeOfOptionalHeader);
  if (Image.SectionTableOffset < TE_HEADER_SIZE || Image.SectionTableOffset > 0xFFFF) {
    return Fail(Error, "the headers before the section table do not fit a TE StrippedSize");
  }
  if (Image.SectionTableOffset + static_cast<uint64_t>(NumberOfSections) * 40 > File.size()) {
    return Fail(Error, "truncated file: the section table runs past the end of the file");
  }
  Image.Sections.clear();
  for (uint16_t Index = 0; Index < NumberOfSections; ++Index) {
    size_t Header = Image.SectionTableOffset + 40u * Index;
    SectionHeader Section;
    Section.Name.assign(reinterpret_cast<const char *>(&File[Header]), strnlen(reinterpret_cast<const char *>(&File[Header]), 8));
    Section.VirtualSize = Read32(File, Header + 8);
    Section.VirtualAddress = Read32(File, Header + 12);
    Section.SizeOfRawData = Read32(File, Header + 16);
    Section.PointerToRawData = Read32(File, Header + 20);
    if (Section.SizeOfRawData != 0 &&
        static_cast<uint64_t>(Section.PointerToRawData) + Section.SizeOfRawData > File.size()) {
      return Fail(Error, "section " + Section.Name + " lies outside the file");
    }
    if (Section.SizeOfRawData != 0 && Section.PointerToRawData < Image.SectionTableOffset + 40u * NumberOfSections) {
      return Fail(Error, "section " + Section.Name + " overlaps the headers");
    }
    Image.Sections.push_back(Section);
  }
  return true;
}

std::vector<uint8_t> BuildTe(const std::vector<uint8_t> &File, const PeImage &Image) {
  std::vector<uint8_t> Te(TE_HEADER_SIZE, 0);
  Te[0] = 'V';
  Te[1] = 'Z';
  Put16(Te, 2, Image.Machine);
  Te[4] = static_cast<uint8_t>(Image.Sections.size());
  Te[5] = static_cast<uint8_t>(Image.Subsystem);
  Put16(Te, 6, static_cast<uint16_t>(Image.SectionTableOffset));
  Put32(Te, 8, Image.AddressOfEntryPoint);
  Put32(Te, 12, Image.BaseOfCode);
  Put32(Te, 16, Image.ImageBase);  // ImageBase is 64 bits in TE; a PE32 base fills the low half
  Put32(Te, 24, Image.RelocationRva);
  Put32(Te, 28, Image.RelocationSize);
  Put32(Te, 32, Image.DebugRva);
  Put32(Te, 36, Image.DebugSize);
  Te.insert(Te.end(), File.begin() + Image.SectionTableOffset, File.end());
  return Te;
}

}  // namespace TeConvert
