#include "TeLoader.h"

namespace {

constexpr UINT16 TeSignature = 0x5A56;  // "VZ"
constexpr UINT16 MachineIa32 = 0x014C;
constexpr UINT32 TeHeaderSize = 40;
constexpr UINT32 SectionHeaderSize = 40;
constexpr UINT16 RelocationAbsolute = 0;
constexpr UINT16 RelocationHighLow = 3;
constexpr UINT32 PageSize = 0x1000;

struct TE_DATA_DIRECTORY {
  UINT32 VirtualAddress;
  UINT32 Size;
};

struct TE_HEADER {
  UINT16 Signature;
  UINT16 Machine;
  UINT8 NumberOfSections;
  UINT8 Subsystem;
  UINT16 StrippedSize;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT64 ImageBase;
  TE_DATA_DIRECTORY BaseRelocationTable;
  TE_DATA_DIRECTORY DebugTable;
};
static_assert(sizeof(TE_HEADER) == TeHeaderSize);
static_assert(offsetof(TE_HEADER, StrippedSize) == 6);
static_assert(offsetof(TE_HEADER, ImageBase) == 16);
static_assert(offsetof(TE_HEADER, BaseRelocationTable) == 24);

struct SECTION_HEADER {
  UINT8 Name[8];
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
};
static_assert(sizeof(SECTION_HEADER) == SectionHeaderSize);

struct RELOCATION_BLOCK {
  UINT32 PageRva;
  UINT32 SizeOfBlock;
};

// Copies that the compiler may not turn into library calls.
void CopyBytes(UINT8 *To, const UINT8 *From, UINT32 Length) {
  volatile UINT8 *Destination = To;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Destination[Index] = From[Index];
  }
}

void ZeroBytes(UINT8 *To, UINT32 Length) {
  volatile UINT8 *Destination = To;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Destination[Index] = 0;
  }
}

template <typename T>
T ReadField(const UINT8 *At) {
  T Value;
  CopyBytes(reinterpret_cast<UINT8 *>(&Value), At, sizeof(T));
  return Value;
}

// [Start, Start + Length) inside [0, Limit), computed without overflow.
bool Within(UINT32 Start, UINT32 Length, UINT32 Limit) { return Start <= Limit && Length <= Limit - Start; }

UINT32 LoadedSize(const SECTION_HEADER &Section) {
  return Section.VirtualSize > Section.SizeOfRawData ? Section.VirtualSize : Section.SizeOfRawData;
}

bool Fail(const char **Reason, const char *Text) {
  *Reason = Text;
  return false;
}

}  // namespace

bool TeLoadImage(const UINT8 *File, UINT32 FileSize, UINT32 LoadArea, UINT32 LoadAreaSize, TE_LOADED_IMAGE *Image,
                 const char **Reason) {
  if (FileSize < TeHeaderSize) {
    return Fail(Reason, "the file is shorter than a TE header");
  }
  const TE_HEADER Header = ReadField<TE_HEADER>(File);
  if (Header.Signature != TeSignature) {
    return Fail(Reason, "no TE signature (\"VZ\")");
  }
  if (Header.Machine != MachineIa32) {
    return Fail(Reason, "the image is not for IA32 (machine 0x014C)");
  }
  if (Header.NumberOfSections == 0) {
    return Fail(Reason, "the image has no sections");
  }
  const UINT32 HeadersEnd = TeHeaderSize + Header.NumberOfSections * SectionHeaderSize;
  if (HeadersEnd > FileSize) {
    return Fail(Reason, "the section table runs past the end of the file");
  }
  if (Header.StrippedSize < TeHeaderSize) {
    return Fail(Reason, "StrippedSize is smaller than the TE header it was replaced by");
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
    const SECTION_HEADER Section = ReadField<SECTION_HEADER>(File + TeHeaderSize + Index * SectionHeaderSize);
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
  const TE_DATA_DIRECTORY Relocations = Header.BaseRelocationTable;
  if (Relocations.Size != 0 && (Relocations.VirtualAddress < Delta + HeadersEnd ||
                                !Within(Relocations.VirtualAddress, Relocations.Size, ImageEnd))) {
    return Fail(Reason, "the base relocation directory lies outside the image");
  }

  // A page-aligned base, moved on by a page should it happen to be the linked one.
  UINT32 RuntimeBase = LoadArea + PageSize;
  if (RuntimeBase == static_cast<UINT32>(Header.ImageBase) && (Header.ImageBase >> 32) == 0) {
    RuntimeBase += PageSize;
    if (ImageSpan < PageSize || ImageEnd > ImageSpan - PageSize) {
      return Fail(Reason, "the image does not fit the load area");
    }
  }
  const UINT32 HeaderAddress = RuntimeBase + Delta;
  const UINT32 FileStart = reinterpret_cast<UINT32>(File);
  if (FileStart < RuntimeBase + ImageEnd && RuntimeBase < FileStart + FileSize) {
    return Fail(Reason, "the file overlaps the load area");
  }

  UINT8 *Base = reinterpret_cast<UINT8 *>(RuntimeBase);
  ZeroBytes(Base + Delta, ImageEnd - Delta);
  CopyBytes(Base + Delta, File, HeadersEnd);
  for (UINT32 Index = 0; Index < Header.NumberOfSections; Index++) {
    const SECTION_HEADER Section = ReadField<SECTION_HEADER>(File + TeHeaderSize + Index * SectionHeaderSize);
    UINT32 Length = Section.SizeOfRawData;
    if (Section.VirtualSize != 0 && Section.VirtualSize < Length) {
      Length = Section.VirtualSize;  // the rest of the raw data is file alignment padding
    }
    CopyBytes(Base + Section.VirtualAddress, File + Section.PointerToRawData - Delta, Length);
  }

  const UINT32 Adjustment = RuntimeBase - static_cast<UINT32>(Header.ImageBase);
  UINT32 Applied = 0;
  // The first pass only checks every block and entry, so that a bad one leaves nothing half-relocated.
  for (UINT32 Pass = 0; Pass < 2; Pass++) {
  UINT32 Offset = 0;
  while (Offset < Relocations.Size) {
    if (Relocations.Size - Offset < sizeof(RELOCATION_BLOCK)) {
      return Fail(Reason, "a base relocation block is cut short");
    }
    const RELOCATION_BLOCK Block = ReadField<RELOCATION_BLOCK>(Base + Relocations.VirtualAddress + Offset);
    if (Block.SizeOfBlock < sizeof(RELOCATION_BLOCK) || Block.SizeOfBlock % 2 != 0 ||
        Block.SizeOfBlock > Relocations.Size - Offset) {
      return Fail(Reason, "a base relocation block has a bad size");
    }
    const UINT32 EntryCount = (Block.SizeOfBlock - sizeof(RELOCATION_BLOCK)) / 2;
    for (UINT32 Entry = 0; Entry < EntryCount; Entry++) {
      const UINT16 Value =
          ReadField<UINT16>(Base + Relocations.VirtualAddress + Offset + sizeof(RELOCATION_BLOCK) + 2 * Entry);
      const UINT16 Type = Value >> 12;
      if (Type == RelocationAbsolute) {
        continue;
      }
      if (Type != RelocationHighLow) {
        return Fail(Reason, "a base relocation has a type other than HIGHLOW");
      }
      const UINT32 Target = Block.PageRva + (Value & 0x0FFFu);
      if (Target < Block.PageRva || Target < Delta + HeadersEnd || !Within(Target, 4, ImageEnd)) {
        return Fail(Reason, "a base relocation points outside the image");
      }
      // A fix-up there would change the entries that the second pass reads after the first checked them.
      if (Target < Relocations.VirtualAddress + Relocations.Size && Relocations.VirtualAddress < Target + 4) {
        return Fail(Reason, "a base relocation points into the relocation data");
      }
      if (Pass == 1) {
        UINT32 Word = ReadField<UINT32>(Base + Target);
        Word += Adjustment;
        CopyBytes(Base + Target, reinterpret_cast<const UINT8 *>(&Word), sizeof(Word));
        Applied++;
      }
    }
    Offset += Block.SizeOfBlock;
  }
  }

  Image->HeaderAddress = HeaderAddress;
  Image->RuntimeBase = RuntimeBase;
  Image->LinkedBase = Header.ImageBase;
  Image->ImageEnd = RuntimeBase + ImageEnd;
  Image->EntryPoint = RuntimeBase + Header.AddressOfEntryPoint;
  Image->SectionCount = Header.NumberOfSections;
  Image->Subsystem = Header.Subsystem;
  Image->StrippedSize = Header.StrippedSize;
  Image->RelocationsApplied = Applied;
  return true;
}
