#include "TeInPlace.h"

#include <ByteAccess.h>
#include <Pi/PiTeImage.h>

namespace {

using ByteAccess::Read;

constexpr UINT32 TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
constexpr UINT32 SectionHeaderSize = sizeof(EFI_IMAGE_SECTION_HEADER);

bool Fail(const char **Reason, const char *Text) {
  *Reason = Text;
  return false;
}

}  // namespace

bool TeRunInPlace(const UINT8 *File, UINT32 FileSize, TE_LOADED_IMAGE *Image, const char **Reason) {
  EFI_TE_IMAGE_HEADER Header;
  UINT32 HeadersEnd = 0;
  if (!TeReadHeader(File, FileSize, &Header, &HeadersEnd, Reason)) {
    return false;
  }
  const UINT32 HeaderAddress = reinterpret_cast<UINT32>(File);
  if (HeaderAddress + TeHeaderSize < Header.StrippedSize) {
    return Fail(Reason, "StrippedSize puts the image's base below address 0");
  }
  // RVA R lies at TE file offset R - Delta and runs at RuntimeBase + R.
  const UINT32 Delta = Header.StrippedSize - TeHeaderSize;
  const UINT32 RuntimeBase = HeaderAddress - Delta;
  bool EntryInSection = false;
  UINT32 ImageEnd = Delta + HeadersEnd;
  for (UINT32 Index = 0; Index < Header.NumberOfSections; Index++) {
    const EFI_IMAGE_SECTION_HEADER Section = Read<EFI_IMAGE_SECTION_HEADER>(File + TeHeaderSize + Index * SectionHeaderSize);
    // In place the file is the memory: each section's bytes must be at its RVA, and all of its memory there.
    if (Section.PointerToRawData != Section.VirtualAddress || Section.VirtualSize > Section.SizeOfRawData ||
        Section.VirtualAddress < Delta + HeadersEnd || Section.SizeOfRawData > FileSize ||
        Section.VirtualAddress - Delta > FileSize - Section.SizeOfRawData) {
      return Fail(Reason, "a section's bytes do not lie at its RVA in the file, so it cannot run in place");
    }
    if (Section.VirtualAddress + Section.SizeOfRawData > ImageEnd) {
      ImageEnd = Section.VirtualAddress + Section.SizeOfRawData;
    }
    if (Header.AddressOfEntryPoint >= Section.VirtualAddress &&
        Header.AddressOfEntryPoint - Section.VirtualAddress < Section.SizeOfRawData) {
      EntryInSection = true;
    }
  }
  if (!EntryInSection) {
    return Fail(Reason, "the entry point lies in no section");
  }
  if (Header.ImageBase != RuntimeBase) {
    return Fail(Reason, "its ImageBase is not the base it has where it lies: it was not rebased for this address");
  }
  *Image = TeDescribeImage(Header, RuntimeBase, ImageEnd, 0);
  return true;
}
