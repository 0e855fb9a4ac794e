#include "TeLoader.h"

#include <ByteAccess.h>
#include <Pi/PiTeImage.h>
#include <TeRelocationDirectory.h>

namespace {

using ByteAccess::Read;

constexpr UINT32 TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
constexpr UINT32 SectionHeaderSize = sizeof(EFI_IMAGE_SECTION_HEADER);
constexpr UINT32 PageSize = 0x1000;

// [Start, Start + Length) inside [0, Limit), computed without overflow.
bool Within(UINT32 Start, UINT32 Length, UINT32 Limit) { return Start <= Limit && Length <= Limit - Start; }

// Either size can be the larger one: a VirtualSize of 0x300 with 0x200 raw bytes occupies 0x300,
// the last 0x100 of them zeroes.
UINT32 LoadedSize(const EFI_IMAGE_SECTION_HEADER &Section) {
  return Section.VirtualSize > Section.SizeOfRawData ? Section.VirtualSize : Section.SizeOfRawData;
}

// Returns false in every case, so that a caller can set the reason and leave in one statement.
bool Fail(const char **Reason, const char *Text) {
  *Reason = Text;
  return false;
}

}  // namespace

bool TeReadHeader(const UINT8 *File, UINT32 FileSize, EFI_TE_IMAGE_HEADER *Header, UINT32 *HeadersEnd,
                  const char **Reason) {
  if (FileSize < TeHeaderSize) {
    return Fail(Reason, "the file is shorter than a TE header");
  }
  *Header = Read<EFI_TE_IMAGE_HEADER>(File);
  if (Header->Signature != EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return Fail(Reason, "no TE signature (\"VZ\")");
  }
  if (Header->Machine != EFI_IMAGE_MACHINE_IA32) {
    return Fail(Reason, "the image is not for IA32 (machine 0x014C)");
  }
  if (Header->NumberOfSections == 0) {
    return Fail(Reason, "the image has no sections");
  }
  *HeadersEnd = TeHeaderSize + Header->NumberOfSections * SectionHeaderSize;
  if (*HeadersEnd > FileSize) {
    return Fail(Reason, "the section table runs past the end of the file");
  }
  if (Header->StrippedSize < TeHeaderSize) {
    return Fail(Reason, "StrippedSize is smaller than the TE header it was replaced by");
  }
  return true;
}

TE_LOADED_IMAGE TeDescribeImage(const EFI_TE_IMAGE_HEADER &Header, UINT32 RuntimeBase, UINT32 ImageEnd,
                                UINT32 RelocationsApplied) {
  TE_LOADED_IMAGE Image;
  Image.HeaderAddress = RuntimeBase + Header.StrippedSize - TeHeaderSize;
  Image.RuntimeBase = RuntimeBase;
  Image.LinkedBase = Header.ImageBase;
  Image.ImageEnd = RuntimeBase + ImageEnd;
  Image.EntryPoint = RuntimeBase + Header.AddressOfEntryPoint;
  Image.SectionCount = Header.NumberOfSections;
  Image.Subsystem = Header.Subsystem;
  Image.StrippedSize = Header.StrippedSize;
  Image.RelocationsApplied = RelocationsApplied;
  return Image;
}

UINT32 TeLoadAreaNeeded(const UINT8 *File, UINT32 FileSize) {
  EFI_TE_IMAGE_HEADER Header;
  UINT32 HeadersEnd = 0;
  const char *Reason = nullptr;
  if (!TeReadHeader(File, FileSize, &Header, &HeadersEnd, &Reason)) {
    return 0;
  }
  UINT32 ImageEnd = HeadersEnd + (Header.StrippedSize - TeHeaderSize);
  for (UINT32 Index = 0; Index < Header.NumberOfSections; Index++) {
    const EFI_IMAGE_SECTION_HEADER Section = Read<EFI_IMAGE_SECTION_HEADER>(File + TeHeaderSize + Index * SectionHeaderSize);
    if (!Within(Section.VirtualAddress, LoadedSize(Section), 0xFFFFFFFFu - 2 * PageSize)) {
      return 0;
    }
    if (Section.VirtualAddress + LoadedSize(Section) > ImageEnd) {
      ImageEnd = Section.VirtualAddress + LoadedSize(Section);
    }
  }
  // The page in front, and the one the base moves by should it be the linked one.
  return ImageEnd + 2 * PageSize;
}

bool TeLoadImage(const UINT8 *File, UINT32 FileSize, UINT32 LoadArea, UINT32 LoadAreaSize, TE_LOADED_IMAGE *Image,
                 const char **Reason) {
  EFI_TE_IMAGE_HEADER Header;
  UINT32 HeadersEnd = 0;
  if (!TeReadHeader(File, FileSize, &Header, &HeadersEnd, Reason)) {
    return false;
  }
  // The area holds a page before the image's base and must not wrap around the address space.
  if (LoadAreaSize < PageSize || LoadAreaSize - 1 > 0xFFFFFFFFu - LoadArea) {
    return Fail(Reason, "the image does not fit the load area");
  }
  // RVA R of the image is at TE file offset R - Delta, and in memory at RuntimeBase + R.
  const UINT32 Delta = Header.StrippedSize - TeHeaderSize;
  const UINT32 ImageSpan = LoadAreaSize - PageSize;  // room for the RVAs, past the page-aligned base

  bool EntryInSection = false;
  UINT32 ImageEnd = HeadersEnd + Delta;
  for (UINT32 Index = 0; Index < Header.NumberOfSections; Index++) {
    const EFI_IMAGE_SECTION_HEADER Section = Read<EFI_IMAGE_SECTION_HEADER>(File + TeHeaderSize + Index * SectionHeaderSize);
    if (Section.SizeOfRawData != 0) {
      if (Section.PointerToRawData < Delta + HeadersEnd ||
          !Within(Section.PointerToRawData - Delta, Section.SizeOfRawData, FileSize)) {
        return Fail(Reason, "a section's data lies outside the file");
      }
    }
    if (Section.VirtualAddress < Delta + HeadersEnd) {
      return Fail(Reason, "a section overlaps the image headers");
    }
    if (!Within(Section.VirtualAddress, LoadedSize(Section), ImageSpan)) {
      return Fail(Reason, "the image does not fit the load area");
    }
    if (Section.VirtualAddress + LoadedSize(Section) > ImageEnd) {
      ImageEnd = Section.VirtualAddress + LoadedSize(Section);
    }
    if (Header.AddressOfEntryPoint >= Section.VirtualAddress &&
        Header.AddressOfEntryPoint - Section.VirtualAddress < LoadedSize(Section)) {
      EntryInSection = true;
    }
  }
  if (!EntryInSection) {
    return Fail(Reason, "the entry point lies in no section");
  }
  const EFI_IMAGE_DATA_DIRECTORY Relocations = Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (!TeRelocationDirectoryInASection(File, Header, Reason)) {
    return false;
  }

  // A page-aligned base, moved on by a page should it happen to be the linked one.
  UINT32 RuntimeBase = LoadArea + PageSize;
  if (RuntimeBase == static_cast<UINT32>(Header.ImageBase) && (Header.ImageBase >> 32) == 0) {
    RuntimeBase += PageSize;
    if (ImageSpan < PageSize || ImageEnd > ImageSpan - PageSize) {
      return Fail(Reason, "the image does not fit the load area");
    }
  }
  const UINT32 FileStart = reinterpret_cast<UINT32>(File);
  if (FileStart < RuntimeBase + ImageEnd && RuntimeBase < FileStart + FileSize) {
    return Fail(Reason, "the file overlaps the load area");
  }

  UINT8 *Base = reinterpret_cast<UINT8 *>(RuntimeBase);
  ByteAccess::Fill(Base + Delta, ImageEnd - Delta, 0);
  ByteAccess::Copy(Base + Delta, File, HeadersEnd);
  for (UINT32 Index = 0; Index < Header.NumberOfSections; Index++) {
    const EFI_IMAGE_SECTION_HEADER Section = Read<EFI_IMAGE_SECTION_HEADER>(File + TeHeaderSize + Index * SectionHeaderSize);
    const UINT32 Length = TeSectionFileBytes(Section);
    if (Length != 0) {  // PointerToRawData means nothing without raw data: no address is formed from it
      ByteAccess::Copy(Base + Section.VirtualAddress, File + (Section.PointerToRawData - Delta), Length);
    }
  }

  const UINT32 Adjustment = RuntimeBase - static_cast<UINT32>(Header.ImageBase);
  auto FixUp = [Base, Adjustment](UINT32 Target) {
    const UINT32 Word = Read<UINT32>(Base + Target) + Adjustment;
    ByteAccess::Copy(Base + Target, &Word, sizeof(Word));
  };
  UINT32 Applied = 0;
  // The directory lies in the bytes of a section, which the image now holds at their RVAs, as the file does.
  const UINT8 *Directory = Relocations.Size != 0 ? Base + Relocations.VirtualAddress : Base;
  if (!TeApplyRelocations(Directory, Relocations.VirtualAddress, Relocations.Size,
                          Delta + HeadersEnd, ImageEnd, FixUp, &Applied, Reason)) {
    return false;
  }

  *Image = TeDescribeImage(Header, RuntimeBase, ImageEnd, Applied);
  return true;
}
