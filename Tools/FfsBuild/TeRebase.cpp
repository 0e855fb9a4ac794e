#include "TeRebase.h"

#include <ByteAccess.h>
#include <Pi/PiFirmwareFile.h>
#include <Pi/PiTeImage.h>
#include <TeRelocationDirectory.h>

#include <algorithm>
#include <cstdio>

#include "FfsImage.h"

namespace FfsImage {
namespace {

constexpr uint32_t TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
// A section needs no more of its image's base than a page.
constexpr uint32_t MaxSectionAlignment = 0x1000;

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

bool Fail(std::string &Error, const std::string &Text) {
  Error = "the TE image " + Text;
  return false;
}

// The header, and the facts of the image that running it where it lies needs: the offset of RVAs in the
// file (Strip), the end of its headers and of its sections, and the base it runs at.
struct PLACED_TE {
  EFI_TE_IMAGE_HEADER Header;
  uint32_t Strip;       // RVA R lies at TE file offset R - Strip
  uint32_t HeadersEnd;  // in the TE file
  uint64_t ImageEnd;    // the RVA past the last section
  uint64_t Base;
  uint32_t Alignment;   // what the sections' RVAs need of the base
};

bool PlaceTe(const uint8_t *Te, size_t Length, uint64_t HeaderAddress, PLACED_TE &Placed, std::string &Error) {
  if (Length < TeHeaderSize || Length > 0xFFFFFFFFu) {
    return Fail(Error, "is shorter than a TE header");
  }
  const auto Header = ByteAccess::Read<EFI_TE_IMAGE_HEADER>(Te);
  if (Header.Signature != EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return Fail(Error, "has no TE signature (\"VZ\")");
  }
  const uint32_t HeadersEnd = TeHeaderSize + Header.NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER);
  if (Header.StrippedSize < TeHeaderSize || HeadersEnd > Length) {
    return Fail(Error, "has a header or section table that its file does not hold");
  }
  const uint32_t Strip = Header.StrippedSize - TeHeaderSize;
  if (HeaderAddress + TeHeaderSize < Header.StrippedSize) {
    return Fail(Error, "would have its base below address 0 with its header at " + Hex(HeaderAddress));
  }
  uint64_t ImageEnd = Strip + HeadersEnd;
  uint32_t Alignment = Header.NumberOfSections == 0 ? 1 : MaxSectionAlignment;
  for (uint32_t Index = 0; Index < Header.NumberOfSections; Index++) {
    const auto Section =
        ByteAccess::Read<EFI_IMAGE_SECTION_HEADER>(Te + TeHeaderSize + Index * sizeof(EFI_IMAGE_SECTION_HEADER));
    if (Section.PointerToRawData != Section.VirtualAddress || Section.VirtualSize > Section.SizeOfRawData ||
        Section.VirtualAddress < Strip + HeadersEnd ||
        static_cast<uint64_t>(Section.VirtualAddress) - Strip + Section.SizeOfRawData > Length) {
      return Fail(Error, "cannot run where it lies: a section's bytes are not all in the file at its RVA");
    }
    ImageEnd = std::max<uint64_t>(ImageEnd, static_cast<uint64_t>(Section.VirtualAddress) + Section.SizeOfRawData);
    while (Section.VirtualAddress % Alignment != 0) {
      Alignment /= 2;
    }
  }
  Placed = {Header, Strip, HeadersEnd, ImageEnd, HeaderAddress + TeHeaderSize - Header.StrippedSize, Alignment};
  return true;
}

}  // namespace

bool TeRunsAt(const uint8_t *Te, size_t Length, uint64_t HeaderAddress, uint64_t &Base, uint32_t &Alignment,
              std::string &Error) {
  PLACED_TE Placed;
  if (!PlaceTe(Te, Length, HeaderAddress, Placed, Error)) {
    return false;
  }
  Base = Placed.Base;
  Alignment = Placed.Alignment;
  return true;
}

bool RebaseTe(uint8_t *Te, size_t Length, uint64_t HeaderAddress, std::string &Error) {
  PLACED_TE Placed;
  if (!PlaceTe(Te, Length, HeaderAddress, Placed, Error)) {
    return false;
  }
  const EFI_TE_IMAGE_HEADER &Header = Placed.Header;
  const uint32_t Strip = Placed.Strip, HeadersEnd = Placed.HeadersEnd;
  const uint64_t ImageEnd = Placed.ImageEnd, Base = Placed.Base;
  if (Header.ImageBase == Base) {
    return true;
  }
  const EFI_IMAGE_DATA_DIRECTORY Relocations = Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (Relocations.Size == 0) {
    return Fail(Error, "has no base relocations, so it cannot move from its ImageBase " + Hex(Header.ImageBase) +
                           " to " + Hex(Base));
  }
  // The directory read as the harness's loader reads it, from the same bytes (TeRelocationDirectory.h).
  const char *Reason = nullptr;
  const uint32_t Adjustment = static_cast<uint32_t>(Base - Header.ImageBase);
  auto FixUp = [Te, Strip, Adjustment](uint32_t Target) {
    ByteAccess::Write32(Te + Target - Strip, ByteAccess::Read32(Te + Target - Strip) + Adjustment);
  };
  uint32_t Applied = 0;
  if (!TeRelocationDirectoryInASection(Te, Header, &Reason) ||
      !TeApplyRelocations(Te + Relocations.VirtualAddress - Strip, Relocations.VirtualAddress, Relocations.Size,
                          Strip + HeadersEnd, static_cast<uint32_t>(ImageEnd), FixUp, &Applied, &Reason)) {
    return Fail(Error, std::string("cannot be rebased: ") + Reason);
  }
  ByteAccess::Write32(Te + offsetof(EFI_TE_IMAGE_HEADER, ImageBase), static_cast<uint32_t>(Base));
  ByteAccess::Write32(Te + offsetof(EFI_TE_IMAGE_HEADER, ImageBase) + 4, 0);
  return true;
}

bool TeAlignmentPad(uint32_t DataOffset, const std::vector<uint8_t> &Te, uint32_t Alignment,
                    std::vector<uint8_t> &Pad, std::string &Error) {
  Pad.clear();
  const uint32_t StrippedSize = ByteAccess::Read16(Te.data() + offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  if (StrippedSize % FFS_SECTION_ALIGNMENT != 0) {
    Error = "the TE image's StrippedSize " + Hex(StrippedSize) + " is no multiple of 4, so its base cannot be aligned";
    return false;
  }
  const uint32_t Section = (DataOffset + FFS_SECTION_ALIGNMENT - 1) & ~(FFS_SECTION_ALIGNMENT - 1);
  // Where the base falls, modulo Alignment, without a pad; a pad section is at least its 4-byte header.
  const uint32_t Off = (Section + 4 + TeHeaderSize - StrippedSize) & (Alignment - 1);
  if (Off == 0) {
    return true;
  }
  return BuildSection(EFI_SECTION_RAW, std::vector<uint8_t>(Alignment - Off - 4, 0), Pad, Error);
}

}  // namespace FfsImage
