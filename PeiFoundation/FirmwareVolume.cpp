// The volume header, the walk over the files and the sections of a PEIM.
#include "FirmwareVolume.h"

#include <ByteAccess.h>

#include "DependencyExpression.h"

namespace {

using ByteAccess::Read16;
using ByteAccess::Read32;

UINT64 Read64(const UINT8 *Bytes) { return Read32(Bytes) | static_cast<UINT64>(Read32(Bytes + 4)) << 32; }

BOOLEAN SameGuidBytes(const UINT8 *Bytes, const EFI_GUID &Guid) {
  return ByteAccess::Same(Bytes, &Guid, sizeof(EFI_GUID)) ? TRUE : FALSE;
}

// The sum wraps modulo 256; a range that includes its own checksum byte must therefore come to 0.
UINT8 Sum8(const UINT8 *Bytes, UINT32 Length) {
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }
  return Sum;
}

// Alignment must be a power of two: 0x15 aligned to 4 gives 0x18.
UINT32 AlignUp(UINT32 Value, UINT32 Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }

// Returns FALSE so that a check can record its reason and leave in one statement. The strings and
// the name are kept by pointer, and FileName is null when the fault concerns no particular file.
BOOLEAN Refuse(FV_REFUSAL *Refusal, const char *Reason, UINT32 Offset, const EFI_GUID *FileName) {
  Refusal->Reason = Reason;
  Refusal->Offset = Offset;
  Refusal->FileName = FileName;
  return FALSE;
}

BOOLEAN AllErased(const UINT8 *Bytes, UINT32 Length, UINT8 Erased) {
  return ByteAccess::All(Bytes, Length, Erased) ? TRUE : FALSE;
}

// The states a file passes through while it is written: its header under construction, then valid,
// then its data valid; later perhaps marked for update, and deleted. A state that no such sequence
// gives (data valid under an unfinished header, a header marked invalid, undefined bits) is damage.
BOOLEAN IsWrittenState(UINT8 State) {
  // Expects the state with erase polarity already removed, so that a set bit means a step taken.
  // 0x07 is a complete file and 0x03 one whose data was never finished; both pass.
  constexpr UINT8 Header = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID;
  if ((State & 0xC0) != 0 || (State & EFI_FILE_HEADER_INVALID) != 0 || (State & Header) != Header) {
    return FALSE;
  }
  // An update mark needs valid data, so 0x0B is refused. Deletion does not: 0x13, deleted before
  // its data was complete, passes and can be stepped over.
  return (State & EFI_FILE_MARKED_FOR_UPDATE) == 0 || (State & EFI_FILE_DATA_VALID) != 0;
}

}  // namespace

// The tests go from fixed fields to those whose position depends on earlier ones, so each length
// is bounded before it is used to read. Opened is filled only after the last test; a refused
// volume leaves it as it was.
BOOLEAN FvOpenVolume(const void *Volume, UINTN Available, FV_VOLUME *Opened, FV_REFUSAL *Refusal) {
  const UINT8 *Base = static_cast<const UINT8 *>(Volume);
  // The fixed part, at least one block map entry and the {0, 0} entry that ends the map.
  constexpr UINT32 Smallest = EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  if (Base == nullptr || Available < Smallest) {
    return Refuse(Refusal, "the volume is shorter than a volume header", 0, nullptr);
  }
  if (Read32(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
    return Refuse(Refusal, "no volume signature \"_FVH\"", 0, nullptr);
  }
  if (Base[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)] != EFI_FVH_REVISION) {
    return Refuse(Refusal, "the volume header's revision is not 2", 0, nullptr);
  }
  const UINT8 *FileSystem = Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid);
  if (!SameGuidBytes(FileSystem, EFI_FIRMWARE_FILE_SYSTEM2_GUID) &&
      !SameGuidBytes(FileSystem, EFI_FIRMWARE_FILE_SYSTEM3_GUID)) {
    return Refuse(Refusal, "the volume's file system is not FFS2 (or FFS3)", 0, nullptr);
  }
  const UINT32 HeaderLength = Read16(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // The length must be even because the checksum below adds 16-bit words, and within Available
  // because that sum reads the whole header.
  if (HeaderLength < Smallest || HeaderLength % 2 != 0 || HeaderLength > Available) {
    return Refuse(Refusal, "the volume's header length is wrong", 0, nullptr);
  }
  UINT16 Sum = 0;
  for (UINT32 Offset = 0; Offset < HeaderLength; Offset += 2) {
    Sum = static_cast<UINT16>(Sum + Read16(Base + Offset));
  }
  // The stored checksum is part of the sum and brings it to 0 modulo 65536.
  if (Sum != 0) {
    return Refuse(Refusal, "the volume header checksum is wrong", 0, nullptr);
  }
  const UINT64 FvLength = Read64(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  if (FvLength > Available) {
    return Refuse(Refusal, "the volume's length reaches past the memory it lies in", 0, nullptr);
  }
  if (FvLength < HeaderLength) {
    return Refuse(Refusal, "the volume's length is smaller than its header", 0, nullptr);
  }
  // The block map: entries up to {0, 0}, which must be the header's last 8 bytes.
  UINT64 Covered = 0;
  UINT32 Entry = EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE;
  for (;; Entry += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    // Checked before the entry is read, so a map without its end entry cannot lead the loop out of
    // the header.
    if (Entry + sizeof(EFI_FV_BLOCK_MAP_ENTRY) > HeaderLength) {
      return Refuse(Refusal, "the block map does not end inside the volume header", 0, nullptr);
    }
    const UINT32 Blocks = Read32(Base + Entry);
    const UINT32 BlockLength = Read32(Base + Entry + 4);
    if (Blocks == 0 && BlockLength == 0) {
      break;
    }
    if (Blocks == 0 || BlockLength == 0) {
      return Refuse(Refusal, "the block map holds an empty entry", 0, nullptr);
    }
    // Multiplied in 64 bits, since a count and a length of 32 bits each can exceed 32. Sixteen
    // blocks of 0x1000 bytes add 0x10000. Stopping as soon as the total passes FvLength keeps it
    // from growing until it wraps; the test after the loop then refuses the volume.
    Covered += static_cast<UINT64>(Blocks) * BlockLength;
    if (Covered > FvLength) {
      break;
    }
  }
  // Catches a map that covers too little or too much, and one whose end entry comes before the
  // header's last 8 bytes.
  if (Covered != FvLength || Entry + sizeof(EFI_FV_BLOCK_MAP_ENTRY) != HeaderLength) {
    return Refuse(Refusal, "the block map does not cover the volume", 0, nullptr);
  }
  const UINT32 Attributes = Read32(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  UINT32 FilesOffset = HeaderLength;
  const UINT32 ExtHeaderOffset = Read16(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  if (ExtHeaderOffset != 0) {
    if (ExtHeaderOffset < HeaderLength || ExtHeaderOffset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) > FvLength) {
      return Refuse(Refusal, "the extended volume header lies outside the volume", 0, nullptr);
    }
    const UINT32 ExtHeaderSize = Read32(Base + ExtHeaderOffset + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
    // The previous test put ExtHeaderOffset below FvLength, so the subtraction cannot wrap.
    if (ExtHeaderSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || ExtHeaderSize > FvLength - ExtHeaderOffset) {
      return Refuse(Refusal, "the extended volume header's size is wrong", 0, nullptr);
    }
    // Files begin after the extended header when there is one, otherwise right after the volume
    // header.
    FilesOffset = ExtHeaderOffset + ExtHeaderSize;
  }
  Opened->Base = Base;
  Opened->Length = static_cast<UINT32>(FvLength);
  // FilesOffset lies inside the volume; its boundary may lie just past it (then the volume holds no file).
  const UINT64 FirstFile = (static_cast<UINT64>(FilesOffset) + FFS_FILE_ALIGNMENT - 1) & ~7ull;
  // A first byte at 0x5C moves up to 0x60. When the boundary falls outside the volume the offset
  // becomes its length, and FvNextFile reports the end at once.
  Opened->FilesOffset = FirstFile < FvLength ? static_cast<UINT32>(FirstFile) : static_cast<UINT32>(FvLength);
  // FvNextFile compares free space with this value and uses it to decide whether state bits are
  // stored inverted.
  Opened->ErasedByte = (Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  return TRUE;
}

BOOLEAN FvNextFile(const FV_VOLUME *Volume, UINT32 *Cursor, FV_FILE *File, BOOLEAN *End, FV_REFUSAL *Refusal) {
  // Counted in 64 bits: the next boundary after a file that ends in the last bytes of the address space
  // lies past it.
  const UINT64 Next = *Cursor < Volume->FilesOffset ? Volume->FilesOffset
                                                    : (static_cast<UINT64>(*Cursor) + FFS_FILE_ALIGNMENT - 1) &
                                                          ~static_cast<UINT64>(FFS_FILE_ALIGNMENT - 1);
  *End = FALSE;
  if (Next >= Volume->Length) {
    *End = TRUE;
    *Cursor = Volume->Length;
    return TRUE;
  }
  const UINT32 Offset = static_cast<UINT32>(Next);
  if (Volume->Length - Offset < sizeof(EFI_FFS_FILE_HEADER)) {
    if (!AllErased(Volume->Base + Offset, Volume->Length - Offset, Volume->ErasedByte)) {
      return Refuse(Refusal, "bytes after the last file are not erased", Offset, nullptr);
    }
    *End = TRUE;
    *Cursor = Volume->Length;
    return TRUE;
  }
  // The volume may lie at any address: the header's fields are read byte by byte.
  const UINT8 *Bytes = Volume->Base + Offset;
  const EFI_FFS_FILE_HEADER *Header = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Bytes);
  if (AllErased(Bytes, sizeof(EFI_FFS_FILE_HEADER), Volume->ErasedByte)) {
    // Free space: erased to the end of the volume.
    if (!AllErased(Bytes, Volume->Length - Offset, Volume->ErasedByte)) {
      return Refuse(Refusal, "the free space holds bytes that are not erased", Offset, nullptr);
    }
    *End = TRUE;
    *Cursor = Volume->Length;
    return TRUE;
  }
  const EFI_GUID *Name = FvFileName(Header);
  const UINT8 StoredState = Bytes[offsetof(EFI_FFS_FILE_HEADER, State)];
  const UINT8 State = Volume->ErasedByte == 0xFF ? static_cast<UINT8>(~StoredState) : StoredState;
  if (!IsWrittenState(State)) {
    return Refuse(Refusal, "its state bits are not those of a written file", Offset, Name);
  }
  const UINT8 HeaderSum = static_cast<UINT8>(Sum8(Bytes, sizeof(EFI_FFS_FILE_HEADER)) - StoredState -
                                             Bytes[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1]);
  if (HeaderSum != 0) {
    return Refuse(Refusal, "its header checksum is wrong", Offset, Name);
  }
  const UINT8 Attributes = Bytes[offsetof(EFI_FFS_FILE_HEADER, Attributes)];
  if ((Attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    return Refuse(Refusal, "it is a large file (16 MiB or more), which this walk does not read", Offset, Name);
  }
  const UINT32 Size = FvSize24(Bytes + offsetof(EFI_FFS_FILE_HEADER, Size));
  if (Size < sizeof(EFI_FFS_FILE_HEADER)) {
    return Refuse(Refusal, "its size is smaller than its header", Offset, Name);
  }
  if (Size > Volume->Length - Offset) {
    return Refuse(Refusal, "its size reaches past the end of the volume", Offset, Name);
  }
  File->Header = Header;
  File->Offset = Offset;
  File->Size = Size;
  File->Type = Bytes[offsetof(EFI_FFS_FILE_HEADER, Type)];
  File->State = State;
  File->Usable = (State & EFI_FILE_DATA_VALID) != 0 && (State & EFI_FILE_DELETED) == 0;
  File->Data = Bytes + sizeof(EFI_FFS_FILE_HEADER);
  File->DataSize = Size - sizeof(EFI_FFS_FILE_HEADER);
  *Cursor = Offset + Size;
  return TRUE;
}

BOOLEAN FvCheckFileData(const FV_FILE *File, const char **Reason) {
  const UINT8 *Header = reinterpret_cast<const UINT8 *>(File->Header);
  const UINT32 Alignment = FvFileDataAlignment(Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
  if ((File->Offset + sizeof(EFI_FFS_FILE_HEADER)) % Alignment != 0) {
    *Reason = "its data does not begin on the boundary that its data alignment attribute asks";
    return FALSE;
  }
  const UINT8 FileCheck = Header[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1];
  if ((Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_CHECKSUM) != 0) {
    if (static_cast<UINT8>(Sum8(File->Data, File->DataSize) + FileCheck) != 0) {
      *Reason = "its file checksum is wrong";
      return FALSE;
    }
  } else if (FileCheck != FFS_FIXED_CHECKSUM) {
    *Reason = "its file checksum is not 0xAA although it has none to check";
    return FALSE;
  }
  return TRUE;
}

// Walks the volume once from the start to find a refusal before any file is used. Only headers and
// free space are verified; file data is left to FvCheckFileData. FvNextFile has filled Refusal
// when this returns FALSE.
BOOLEAN FvCheckFiles(const FV_VOLUME *Volume, FV_REFUSAL *Refusal) {
  UINT32 Cursor = 0;
  for (;;) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    if (!FvNextFile(Volume, &Cursor, &File, &End, Refusal)) {
      return FALSE;
    }
    if (End) {
      return TRUE;
    }
  }
}

// Takes a File filled by FvNextFile, whose size is already bounded by the volume. The results
// point into the volume, so they last only as long as it stays in place. On FALSE, Sections may
// hold what was found before the failure.
BOOLEAN FvFindPeimSections(const FV_FILE *File, FV_PEIM_SECTIONS *Sections, const char **Reason) {
  *Sections = {};
  UINT32 Offset = 0;
  // Rounding up can carry Offset past DataSize when the last section ends off a boundary, which
  // ends the loop normally: a section of 0x15 bytes that ends the data leaves Offset at 0x18.
  while (Offset < File->DataSize) {
    if (File->DataSize - Offset < sizeof(EFI_COMMON_SECTION_HEADER)) {
      *Reason = "bytes after its last section that are no section";
      return FALSE;
    }
    const UINT8 *Section = File->Data + Offset;
    const UINT32 Size = FvSize24(Section);
    const UINT8 Type = Section[offsetof(EFI_COMMON_SECTION_HEADER, Type)];
    // This value marks a section whose real size is in an extended header, so it must be
    // recognised before it is compared as a length.
    if (Size == 0xFFFFFF) {
      *Reason = "a section of 16 MiB or more, which this walk does not read";
      return FALSE;
    }
    // Also guarantees progress: a size of 0 would leave Offset where it is and repeat the same
    // section forever.
    if (Size < sizeof(EFI_COMMON_SECTION_HEADER)) {
      *Reason = "a section smaller than its header";
      return FALSE;
    }
    if (Size > File->DataSize - Offset) {
      *Reason = "a section reaches past the end of its file";
      return FALSE;
    }
    const UINT8 *Contents = Section + sizeof(EFI_COMMON_SECTION_HEADER);
    const UINT32 Length = Size - sizeof(EFI_COMMON_SECTION_HEADER);
    if (Type == EFI_SECTION_PEI_DEPEX) {
      if (Sections->Depex != nullptr) {
        *Reason = "two dependency expressions";
        return FALSE;
      }
      const char *Why = nullptr;
      // Checked here so that a malformed expression refuses the file with a reason;
      // DependencyExpressionEvaluate would merely return FALSE for it.
      if (!DependencyExpressionCheck(Contents, Length, &Why)) {
        *Reason = Why;
        return FALSE;
      }
      Sections->Depex = Contents;
      Sections->DepexLength = Length;
    } else if (Type == EFI_SECTION_TE) {
      // A second image would leave it open which one to run, so it is refused instead of ignored.
      if (Sections->Te != nullptr) {
        *Reason = "two TE sections";
        return FALSE;
      }
      Sections->Te = Contents;
      Sections->TeLength = Length;
    } else if (Type == EFI_SECTION_USER_INTERFACE && Sections->UiName == nullptr) {
      // The first name is kept and later ones are skipped, as are sections of other types.
      Sections->UiName = Contents;
      Sections->UiNameLength = Length;
    }
    // Sections begin on 4-byte boundaries of the file; the file data begins on one of the volume.
    Offset = AlignUp(Offset + Size, FFS_SECTION_ALIGNMENT);
  }
  // Only the TE section is compulsory. Depex and UiName stay null when absent, so the caller must
  // allow for that.
  if (Sections->Te == nullptr || Sections->TeLength == 0) {
    *Reason = "a PEIM without a TE section";
    return FALSE;
  }
  return TRUE;
}
