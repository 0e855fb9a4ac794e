// The base relocation directory of a TE image, read one way by every reader: the harness's loader, which
// applies it to the image it loaded, and FfsBuild's rebase, which applies it to the file. The directory's
// bytes must lie within the bytes that one section takes from the file: from the section's RVA for its
// SizeOfRawData, no further than its VirtualSize when that is smaller (the rest of the raw data is file
// alignment padding, which a loader does not copy). Anywhere else (the headers, a gap between sections,
// memory past a section's bytes) a loader would read zeros or other bytes than the file holds there, so
// the two readers would fix up different words; both refuse such an image instead. Freestanding, like
// the loader.
#pragma once

#include <BaseRelocation.h>
#include <ByteAccess.h>
#include <Pi/PiTeImage.h>

// How many bytes a section takes from the file, from its RVA on: its SizeOfRawData, no more than its
// VirtualSize when that is given and smaller (the rest of the raw data is file alignment padding).
inline UINT32 TeSectionFileBytes(const EFI_IMAGE_SECTION_HEADER &Section) {
  return Section.VirtualSize != 0 && Section.VirtualSize < Section.SizeOfRawData ? Section.VirtualSize
                                                                                 : Section.SizeOfRawData;
}

// Whether the relocation directory of the TE file File (whose header Header was read and whose section
// table the file holds) lies within the bytes that one section takes from the file, as above: TRUE with
// no directory, FALSE with *Reason otherwise.
inline BOOLEAN TeRelocationDirectoryInASection(const UINT8 *File, const EFI_TE_IMAGE_HEADER &Header,
                                               const char **Reason) {
  const EFI_IMAGE_DATA_DIRECTORY Directory = Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (Directory.Size == 0) {
    return TRUE;
  }
  for (UINT32 Index = 0; Index < Header.NumberOfSections; Index++) {
    const auto Section = ByteAccess::Read<EFI_IMAGE_SECTION_HEADER>(File + sizeof(EFI_TE_IMAGE_HEADER) +
                                                                    Index * sizeof(EFI_IMAGE_SECTION_HEADER));
    if (Directory.VirtualAddress >= Section.VirtualAddress &&
        static_cast<UINT64>(Directory.VirtualAddress) + Directory.Size <=
            static_cast<UINT64>(Section.VirtualAddress) + TeSectionFileBytes(Section)) {
      return TRUE;
    }
  }
  *Reason = "the base relocation directory does not lie within the bytes that one section takes from the file";
  return FALSE;
}

// Checks every block and entry of the directory (Size bytes at Directory, the reader's bytes of RVA
// DirectoryRva: the loaded image's or the file's, the same bytes when the directory lies as above), then calls Apply(Target) with the RVA of each 32-bit (HIGHLOW) fix-up in order, and
// counts them in *Applied. A fix-up must lie in the image's RVAs [ImageStart, ImageEnd) and outside the
// directory (BaseRelocationPlace). FALSE with *Reason, nothing applied, at the first bad one.
template <typename APPLY>
BOOLEAN TeApplyRelocations(const UINT8 *Directory, UINT32 DirectoryRva, UINT32 Size, UINT32 ImageStart,
                           UINT32 ImageEnd, APPLY Apply, UINT32 *Applied, const char **Reason) {
  *Applied = 0;
  for (UINT32 Pass = 0; Pass < 2; Pass++) {
    for (UINT32 Offset = 0; Offset < Size;) {
      if (Size - Offset < sizeof(EFI_IMAGE_BASE_RELOCATION)) {
        *Reason = "a base relocation block is cut short";
        return FALSE;
      }
      const auto Block = ByteAccess::Read<EFI_IMAGE_BASE_RELOCATION>(Directory + Offset);
      if (Block.SizeOfBlock < sizeof(EFI_IMAGE_BASE_RELOCATION) || Block.SizeOfBlock % 2 != 0 ||
          Block.SizeOfBlock > Size - Offset) {
        *Reason = "a base relocation block has a bad size";
        return FALSE;
      }
      for (UINT32 At = sizeof(EFI_IMAGE_BASE_RELOCATION); At < Block.SizeOfBlock; At += 2) {
        const UINT16 Entry = ByteAccess::Read16(Directory + Offset + At);
        if (Entry >> 12 == EFI_IMAGE_REL_BASED_ABSOLUTE) {
          continue;
        }
        if (Entry >> 12 != EFI_IMAGE_REL_BASED_HIGHLOW) {
          *Reason = "a base relocation has a type other than HIGHLOW";
          return FALSE;
        }
        UINT32 Target = 0;
        const BASE_RELOCATION_PLACE Place =
            BaseRelocationPlace(Block.VirtualAddress, Entry, ImageStart, ImageEnd, DirectoryRva, Size, &Target);
        if (Place == BASE_RELOCATION_IN_RELOCATION_DATA) {
          *Reason = "a base relocation points into the relocation data";
          return FALSE;
        }
        if (Place != BASE_RELOCATION_IN_IMAGE) {
          *Reason = "a base relocation points outside the image";
          return FALSE;
        }
        if (Pass == 1) {
          Apply(Target);
          ++*Applied;
        }
      }
      Offset += Block.SizeOfBlock;
    }
  }
  return TRUE;
}
