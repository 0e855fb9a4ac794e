#include "PeImage.h"

#include <BaseRelocation.h>
#include <ByteAccess.h>
#include <Pi/PiTeImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace TeConvert {

namespace {

constexpr uint16_t PE32_MAGIC = 0x010B;
// Recognised only so that a 64-bit image gets its own message.
constexpr uint16_t PE32_PLUS_MAGIC = 0x020B;
// Its last four bytes, at 0x3C, hold the offset of the PE header.
constexpr uint32_t DOS_HEADER_SIZE = 0x40;
constexpr uint32_t COFF_HEADER_SIZE = 20;
constexpr uint32_t OPTIONAL_HEADER_FIXED_SIZE = 96;  // the PE32 optional header before its data directories
constexpr uint32_t SECTION_HEADER_SIZE = sizeof(EFI_IMAGE_SECTION_HEADER);
constexpr uint32_t TE_HEADER_SIZE = sizeof(EFI_TE_IMAGE_HEADER);
// Indexes into the PE32 data directories. The TE header has its own, different indexes, which
// BuildTe uses.
constexpr uint32_t DIRECTORY_BASE_RELOCATION = 5;
constexpr uint32_t DIRECTORY_DEBUG = 6;
// Indexed by directory number, so the order must follow the PE layout. Numbers past the end are
// reported as "reserved".
constexpr const char *DIRECTORY_NAMES[] = {"exports", "imports", "resources", "exceptions", "certificates",
                                           "base relocations", "debug data", "architecture", "global pointer",
                                           "thread-local storage", "load configuration", "bound imports",
                                           "import address table", "delayed imports", "CLR runtime"};

// Neither this nor Read32 checks bounds: the caller must already have shown that the bytes lie in
// File.
uint16_t Read16(const std::vector<uint8_t> &File, size_t Offset) { return ByteAccess::Read16(&File[Offset]); }

uint32_t Read32(const std::vector<uint8_t> &File, size_t Offset) { return ByteAccess::Read32(&File[Offset]); }

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%X", Value);
  return Text;
}

// Always returns false, so a check can set its message and leave in one statement.
bool Fail(std::string &Error, std::string Message) {
  Error = std::move(Message);
  return false;
}

// The section whose virtual range holds [Rva, Rva + Size), or nullptr.
const SectionHeader *SectionHolding(const PeImage &Image, uint32_t Rva, uint32_t Size) {
  for (const SectionHeader &Section : Image.Sections) {
    // Summed in 64 bits, since an address near 4 GiB plus a size would wrap in 32.
    uint64_t End = static_cast<uint64_t>(Section.VirtualAddress) + Section.VirtualSize;
    // For a section at 0x1000 of size 0x200, four bytes at 0x11FC end at 0x1200 and fit, while
    // 0x11FD does not. The last test keeps an empty range from matching at a section's very end.
    if (Rva >= Section.VirtualAddress && static_cast<uint64_t>(Rva) + Size <= End && Rva < End) {
      return &Section;
    }
  }
  return nullptr;
}

// Reads the fixed headers, testing the file's length before each group of reads. On success the
// whole section table lies inside the file, which ParseSections relies on. NumberOfSections is
// handed over separately because Image.Sections is still to be filled.
bool ParseHeaders(const std::vector<uint8_t> &File, PeImage &Image, uint16_t &NumberOfSections,
                  std::string &Error) {
  if (File.size() < 2 || File[0] != 'M' || File[1] != 'Z') {
    return Fail(Error, "not a PE32 image: no MZ signature");
  }
  if (File.size() < DOS_HEADER_SIZE) {
    return Fail(Error, "truncated file: " + std::to_string(File.size()) + " bytes, shorter than a DOS header");
  }
  uint32_t PeOffset = Read32(File, 0x3C);
  // The 24 bytes are the signature and the COFF header. With PeOffset 0x80 the file needs at least
  // 0x98 bytes. The 64-bit sum keeps a huge offset from wrapping past the test.
  if (static_cast<uint64_t>(PeOffset) + 4 + COFF_HEADER_SIZE > File.size()) {
    return Fail(Error, "truncated file: the PE header at " + Hex(PeOffset) + " lies beyond the end of the file");
  }
  if (std::memcmp(&File[PeOffset], "PE\0\0", 4) != 0) {
    return Fail(Error, "not a PE32 image: no PE signature at " + Hex(PeOffset));
  }
  size_t Coff = PeOffset + 4;
  Image.Machine = Read16(File, Coff);
  NumberOfSections = Read16(File, Coff + 2);
  uint16_t SizeOfOptionalHeader = Read16(File, Coff + 16);
  size_t Optional = Coff + COFF_HEADER_SIZE;
  // Only the magic is needed at this point, so the kind of image can be reported before the
  // optional header's size is judged.
  if (Optional + 2 > File.size()) {
    return Fail(Error, "truncated file: no optional header");
  }
  uint16_t Magic = Read16(File, Optional);
  if (Magic == PE32_PLUS_MAGIC) {
    return Fail(Error, "not a PE32 image: a PE32+ (64-bit) image");
  }
  if (Magic != PE32_MAGIC) {
    return Fail(Error, "not a PE32 image: optional header magic " + Hex(Magic) + " is not 0x10B");
  }
  // Tested after the magic, so a 64-bit image is reported as PE32+ rather than as a wrong machine.
  if (Image.Machine != EFI_IMAGE_MACHINE_IA32) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "machine 0x%04X is not IA32 (0x014C)", Image.Machine);
    return Fail(Error, Text);
  }
  // With the next check, this covers the fixed-offset reads below, the last of which ends at byte
  // 96.
  if (SizeOfOptionalHeader < OPTIONAL_HEADER_FIXED_SIZE) {
    return Fail(Error, "malformed optional header: " + std::to_string(SizeOfOptionalHeader) +
                           " bytes, a PE32 optional header needs at least 96");
  }
  if (Optional + SizeOfOptionalHeader > File.size()) {
    return Fail(Error, "truncated file: the optional header runs past the end of the file");
  }
  Image.AddressOfEntryPoint = Read32(File, Optional + 16);
  Image.BaseOfCode = Read32(File, Optional + 20);
  Image.ImageBase = Read32(File, Optional + 28);
  Image.SectionAlignment = Read32(File, Optional + 32);
  Image.FileAlignment = Read32(File, Optional + 36);
  Image.SizeOfImage = Read32(File, Optional + 56);
  Image.Subsystem = Read16(File, Optional + 68);
  uint32_t DirectoryCount = Read32(File, Optional + 92);
  // Each directory takes 8 bytes, so 16 of them need 96 + 128 = 224 bytes. The count comes from
  // the file and can be any 32-bit value, hence the 64-bit product.
  if (OPTIONAL_HEADER_FIXED_SIZE + static_cast<uint64_t>(DirectoryCount) * 8 > SizeOfOptionalHeader) {
    return Fail(Error, "malformed optional header: its " + std::to_string(DirectoryCount) +
                           " data directories do not fit in it");
  }
  // A directory beyond the count reads as address 0 and size 0, the same as an empty one, so later
  // checks need only test the size.
  auto Directory = [&](uint32_t Index, uint32_t &Rva, uint32_t &Size) {
    Rva = Index < DirectoryCount ? Read32(File, Optional + 96 + 8 * Index) : 0;
    Size = Index < DirectoryCount ? Read32(File, Optional + 100 + 8 * Index) : 0;
  };
  Directory(DIRECTORY_BASE_RELOCATION, Image.RelocationRva, Image.RelocationSize);
  Directory(DIRECTORY_DEBUG, Image.DebugRva, Image.DebugSize);
  // The TE header keeps two directories; anything the others describe would be lost in the conversion.
  for (uint32_t Index = 0; Index < DirectoryCount; ++Index) {
    uint32_t Rva = 0, Size = 0;
    Directory(Index, Rva, Size);
    // The size alone decides: a directory with an address but size 0 passes.
    if (Index != DIRECTORY_BASE_RELOCATION && Index != DIRECTORY_DEBUG && Size != 0) {
      std::string Name = Index < std::size(DIRECTORY_NAMES) ? DIRECTORY_NAMES[Index] : "reserved";
      return Fail(Error, "data directory " + std::to_string(Index) + " (" + Name +
                             ") is not empty: a TE image keeps only the base relocation and debug directories");
    }
  }
  // This compares the declared alignments only; ParseSections still checks where each section
  // really lies.
  if (Image.SectionAlignment != Image.FileAlignment) {
    return Fail(Error, "section alignment " + std::to_string(Image.SectionAlignment) +
                           " differs from file alignment " + std::to_string(Image.FileAlignment) +
                           ": a TE image must run where it lies");
  }
  if (Image.Subsystem > 0xFF) {
    return Fail(Error, "subsystem " + std::to_string(Image.Subsystem) + " does not fit the TE header's byte");
  }
  // The TE header counts sections in one byte.
  if (NumberOfSections == 0 || NumberOfSections > 255) {
    return Fail(Error, "a TE image holds 1 to 255 sections, this one has " + std::to_string(NumberOfSections));
  }
  // This offset becomes StrippedSize, the number of bytes BuildTe drops. With the PE header at
  // 0x80 and a 224-byte optional header it is 0x80 + 24 + 224 = 0x178.
  Image.SectionTableOffset = static_cast<uint32_t>(Optional + SizeOfOptionalHeader);
  // The upper bound is the 16-bit StrippedSize field. The lower bound makes the removed part at
  // least as large as the TE header that replaces it.
  if (Image.SectionTableOffset < TE_HEADER_SIZE || Image.SectionTableOffset > 0xFFFF) {
    return Fail(Error, "the headers before the section table do not fit a TE StrippedSize");
  }
  if (Image.SectionTableOffset + static_cast<uint64_t>(NumberOfSections) * SECTION_HEADER_SIZE > File.size()) {
    return Fail(Error, "truncated file: the section table runs past the end of the file");
  }
  return true;
}

// Every section must sit in the file at its own RVA, hold all of its bytes there and overlap nothing,
// since a TE image runs where it lies, with no loader to place or zero its sections.
bool ParseSections(const std::vector<uint8_t> &File, PeImage &Image, uint16_t NumberOfSections,
                   std::string &Error) {
  // With the table at 0x178 and three sections of 40 bytes each, the headers end at 0x1F0.
  uint32_t HeadersEnd = Image.SectionTableOffset + SECTION_HEADER_SIZE * NumberOfSections;
  // Starting from the headers makes the first section's overlap test cover them too. As each
  // section must begin at or after this mark, sections with bytes must be listed in rising file
  // order.
  uint64_t PreviousEnd = HeadersEnd;
  std::string PreviousName = "the headers";
  // Lets a PeImage be filled again without keeping sections from an earlier parse.
  Image.Sections.clear();
  for (uint16_t Index = 0; Index < NumberOfSections; ++Index) {
    size_t Header = Image.SectionTableOffset + SECTION_HEADER_SIZE * Index;
    SectionHeader Section;
    const char *Name = reinterpret_cast<const char *>(&File[Header]);
    // A name that uses all 8 bytes has no terminating zero, so the length must be bounded.
    Section.Name.assign(Name, strnlen(Name, 8));
    Section.VirtualSize = Read32(File, Header + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize));
    Section.VirtualAddress = Read32(File, Header + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress));
    Section.SizeOfRawData = Read32(File, Header + offsetof(EFI_IMAGE_SECTION_HEADER, SizeOfRawData));
    Section.PointerToRawData = Read32(File, Header + offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData));
    std::string Label = "section " + std::to_string(Index + 1) + " (" + Section.Name + ")";
    // A section with bytes lies at its file offset, past the headers (checked below); one without bytes
    // is still placed at its RVA by a loader, which refuses it over the headers.
    if (Section.SizeOfRawData == 0 && Section.VirtualAddress < HeadersEnd) {
      return Fail(Error, Label + " has RVA " + Hex(Section.VirtualAddress) + ", inside the headers, which end at " +
                             Hex(HeadersEnd));
    }
    // A section without bytes in the file skips these tests and leaves PreviousEnd where it was.
    if (Section.SizeOfRawData != 0) {
      if (static_cast<uint64_t>(Section.PointerToRawData) + Section.SizeOfRawData > File.size()) {
        return Fail(Error, Label + " lies outside the file: its " + std::to_string(Section.SizeOfRawData) +
                               " bytes at " + Hex(Section.PointerToRawData) + " end past the file's " +
                               std::to_string(File.size()));
      }
      if (Section.PointerToRawData < PreviousEnd) {
        return Fail(Error, Label + " overlaps " + PreviousName);
      }
      // This equality lets the later checks use an RVA directly as an index into File.
      if (Section.VirtualAddress != Section.PointerToRawData) {
        return Fail(Error, Label + " has RVA " + Hex(Section.VirtualAddress) + " but lies at file offset " +
                               Hex(Section.PointerToRawData) + ": a TE image must run where it lies");
      }
      PreviousEnd = static_cast<uint64_t>(Section.PointerToRawData) + Section.SizeOfRawData;
      PreviousName = Label;
    }
    // Zero-filled data is refused here: a section needing 0x300 bytes with 0x200 stored fails. The
    // reverse is accepted, as the extra bytes are padding. A section without stored bytes passes
    // only with a virtual size of 0, so SectionHolding never matches it.
    if (Section.VirtualSize > Section.SizeOfRawData) {
      return Fail(Error, Label + " needs " + std::to_string(Section.VirtualSize) + " bytes but holds " +
                             std::to_string(Section.SizeOfRawData) +
                             " in the file: a TE image that runs where it lies has no room for the rest");
    }
    Image.Sections.push_back(Section);
  }
  return true;
}

bool CheckEntryPoint(const PeImage &Image, std::string &Error) {
  // A one-byte range is enough to place the address. An entry point of 0 is refused as well, since
  // sections start after the headers.
  if (SectionHolding(Image, Image.AddressOfEntryPoint, 1) == nullptr) {
    return Fail(Error, "the entry point " + Hex(Image.AddressOfEntryPoint) + " lies outside every section");
  }
  return true;
}

// The base relocations are applied when the image runs at another address than ImageBase: blocks of
// (page RVA, block size, 16-bit entries), each entry absolute (padding) or a 32-bit address to adjust.
bool CheckRelocations(const std::vector<uint8_t> &File, const PeImage &Image, std::string &Error) {
  if (Image.RelocationSize == 0) {
    return true;
  }
  if (SectionHolding(Image, Image.RelocationRva, Image.RelocationSize) == nullptr) {
    return Fail(Error, "the base relocation directory (" + std::to_string(Image.RelocationSize) + " bytes at " +
                           Hex(Image.RelocationRva) + ") lies outside every section");
  }
  uint32_t Offset = Image.RelocationRva;  // an RVA is its file offset here
  uint32_t End = Image.RelocationRva + Image.RelocationSize;
  // The image as the loader sees it: from the end of the headers to the end of its last section.
  const uint32_t HeadersEnd = Image.SectionTableOffset + SECTION_HEADER_SIZE * static_cast<uint32_t>(Image.Sections.size());
  uint32_t ImageEnd = HeadersEnd;
  for (const SectionHeader &Section : Image.Sections) {
    ImageEnd = std::max(ImageEnd, Section.VirtualAddress + std::max(Section.VirtualSize, Section.SizeOfRawData));
  }
  constexpr uint32_t BLOCK_HEADER_SIZE = sizeof(EFI_IMAGE_BASE_RELOCATION);
  while (Offset < End) {
    if (End - Offset < BLOCK_HEADER_SIZE) {
      return Fail(Error, "malformed base relocations: a block header at " + Hex(Offset) + " is cut off");
    }
    uint32_t PageRva = Read32(File, Offset + offsetof(EFI_IMAGE_BASE_RELOCATION, VirtualAddress));
    uint32_t BlockSize = Read32(File, Offset + offsetof(EFI_IMAGE_BASE_RELOCATION, SizeOfBlock));
    if (BlockSize < BLOCK_HEADER_SIZE || BlockSize % 2 != 0 || BlockSize > End - Offset) {
      return Fail(Error, "malformed base relocations: the block at " + Hex(Offset) + " has size " +
                             std::to_string(BlockSize));
    }
    for (uint32_t Entry = Offset + BLOCK_HEADER_SIZE; Entry < Offset + BlockSize; Entry += 2) {
      uint16_t Value = Read16(File, Entry);
      uint16_t Type = Value >> 12;
      if (Type == EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue;
      }
      if (Type != EFI_IMAGE_REL_BASED_HIGHLOW) {
        return Fail(Error, "base relocation type " + std::to_string(Type) + " at " + Hex(Entry) +
                               " cannot be applied to an IA32 image");
      }
      // The loader's own rule first, then the converter's stricter one: the bytes lie in a section.
      uint32_t Target = 0;
      const BASE_RELOCATION_PLACE Place = BaseRelocationPlace(PageRva, Value, HeadersEnd, ImageEnd, Image.RelocationRva,
                                                              Image.RelocationSize, &Target);
      if (Place == BASE_RELOCATION_WRAPS) {
        return Fail(Error, "a base relocation at " + Hex(Entry) + " adjusts its page " + Hex(PageRva) + " + " +
                               Hex(Value & 0x0FFF) + ", past the end of the address space");
      }
      if (Place == BASE_RELOCATION_OUTSIDE_IMAGE || SectionHolding(Image, Target, 4) == nullptr) {
        return Fail(Error, "a base relocation at " + Hex(Entry) + " adjusts " + Hex(Target) +
                               ", outside every section");
      }
      // A loader reads the entries while it applies them: one that changes them is refused there.
      if (Place == BASE_RELOCATION_IN_RELOCATION_DATA) {
        return Fail(Error, "a base relocation at " + Hex(Entry) + " adjusts " + Hex(Target) +
                               ", inside the base relocation directory");
      }
    }
    Offset += BlockSize;
  }
  return true;
}

bool CheckDebugDirectory(const PeImage &Image, std::string &Error) {
  // A size of 0 means there is no debug directory, and its address is then ignored.
  if (Image.DebugSize != 0 && SectionHolding(Image, Image.DebugRva, Image.DebugSize) == nullptr) {
    return Fail(Error, "the debug directory (" + std::to_string(Image.DebugSize) + " bytes at " +
                           Hex(Image.DebugRva) + ") lies outside every section");
  }
  return true;
}

}  // namespace

// Stops at the first failed check, so Error describes that one. Image may be partly filled by then
// and is meant for use only after a true result.
bool ParsePe32(const std::vector<uint8_t> &File, PeImage &Image, std::string &Error) {
  uint16_t NumberOfSections = 0;
  return ParseHeaders(File, Image, NumberOfSections, Error) &&
         ParseSections(File, Image, NumberOfSections, Error) && CheckEntryPoint(Image, Error) &&
         CheckRelocations(File, Image, Error) && CheckDebugDirectory(Image, Error);
}

// Writes the TE header, then the input from its section table onwards. Addresses and section
// headers keep their PE values, so a reader finds an RVA at RVA - StrippedSize + 40: with
// StrippedSize 0x178, RVA 0x1000 lies at TE offset 0xEB0.
std::vector<uint8_t> BuildTe(const std::vector<uint8_t> &File, const PeImage &Image) {
  EFI_TE_IMAGE_HEADER Header = {};
  Header.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
  Header.Machine = Image.Machine;
  // ParseHeaders has already limited the section count, subsystem and table offset to the widths
  // of these fields, so the three casts drop nothing.
  Header.NumberOfSections = static_cast<uint8_t>(Image.Sections.size());
  Header.Subsystem = static_cast<uint8_t>(Image.Subsystem);
  Header.StrippedSize = static_cast<uint16_t>(Image.SectionTableOffset);
  Header.AddressOfEntryPoint = Image.AddressOfEntryPoint;
  Header.BaseOfCode = Image.BaseOfCode;
  Header.ImageBase = Image.ImageBase;  // ImageBase is 64 bits in TE; a PE32 base fills the low half
  // An absent directory is stored as address 0 and size 0, as ParseHeaders read it.
  Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC] = {Image.RelocationRva, Image.RelocationSize};
  Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = {Image.DebugRva, Image.DebugSize};
  // An input of 0x2000 bytes with 0x178 stripped gives 0x2000 - 0x178 + 0x28 = 0x1EB0 bytes.
  std::vector<uint8_t> Te(TE_HEADER_SIZE + (File.size() - Image.SectionTableOffset), 0);
  ByteAccess::Copy(Te.data(), &Header, sizeof(Header));  // the host is little-endian IA32 like the layout
  // Copies to the end of the file, so bytes after the last section are kept too.
  std::copy(File.begin() + Image.SectionTableOffset, File.end(), Te.begin() + TE_HEADER_SIZE);
  return Te;
}

}  // namespace TeConvert
