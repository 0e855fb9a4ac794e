// Walking a firmware volume as a PEI dispatcher does: the volume header and its checksum, then each FFS
// file's header checksum, state and size, each usable file's checksum, and the sections of a PEIM.
//
// Freestanding like the rest of the foundation: it only reads the bytes it is given and never reads
// outside them. Every refusal comes with a text saying what is wrong.
#pragma once

#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>

struct FV_VOLUME {
  const UINT8 *Base;
  UINT32 Length;       // FvLength
  UINT32 FilesOffset;  // where the first file may begin
  UINT8 ErasedByte;    // 0xFF with erase polarity 1, else 0x00
};

// A volume may lie at any address, so its headers may too: their fields are read byte by byte (through
// ByteAccess, FvSize24 and FvFileName), never through these structures' members.
struct FV_FILE {
  const EFI_FFS_FILE_HEADER *Header;
  UINT32 Offset;  // of the header in the volume
  UINT32 Size;    // the whole file, header included
  UINT8 Type;
  UINT8 State;    // the state bits as written (erase polarity taken out)
  BOOLEAN Usable; // its data is valid and it is not deleted
  const UINT8 *Data;  // what follows the header
  UINT32 DataSize;
};

// Where a refusal was found and why.
struct FV_REFUSAL {
  const char *Reason;
  UINT32 Offset;            // of the file (or of the volume header: 0) in the volume
  const EFI_GUID *FileName; // the refused file's name (at any alignment), null for the volume header
};

// Checks the volume header at Volume, which has Available bytes readable: signature, revision, file
// system, header length and checksum, block map covering FvLength, FvLength within Available.
BOOLEAN FvOpenVolume(const void *Volume, UINTN Available, FV_VOLUME *Opened, FV_REFUSAL *Refusal);

// Reads the file at *Cursor (start with *Cursor = 0): it checks the header checksum, the state bits and
// the size, then moves *Cursor past it. Returns TRUE with
// *File filled, or TRUE with *End set once the free space (erased bytes to the end) begins, or FALSE
// when the file or the free space is damaged; the walk cannot go past a damaged header.
BOOLEAN FvNextFile(const FV_VOLUME *Volume, UINT32 *Cursor, FV_FILE *File, BOOLEAN *End, FV_REFUSAL *Refusal);

// Walks every file header of the volume and returns FALSE at the first damaged one.
BOOLEAN FvCheckFiles(const FV_VOLUME *Volume, FV_REFUSAL *Refusal);

// The file's data of a file whose header was read: it begins on the boundary that the file's data
// alignment attribute asks (counted from the volume's start), and its file checksum holds: the data's
// bytes and IntegrityCheck.File add up to 0 when FFS_ATTRIB_CHECKSUM is set, else IntegrityCheck.File
// holds 0xAA. A damaged file's data does not stop the walk: the file alone is refused.
BOOLEAN FvCheckFileData(const FV_FILE *File, const char **Reason);

// The alignment in bytes that a file's attributes ask for its data: FFS_ATTRIB_DATA_ALIGNMENT's three
// bits choose 1, 16, 128, 512, 1 KiB, 4 KiB, 32 KiB or 64 KiB, or with FFS_ATTRIB_DATA_ALIGNMENT_2
// 128 KiB to 16 MiB.
inline UINT32 FvFileDataAlignment(UINT8 Attributes) {
  constexpr UINT32 Alignments[] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  const UINT32 Index = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  return (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? 0x20000u << Index : Alignments[Index];
}

// What the dispatcher needs of a PEIM: its dependency expression (null when it has none) and its TE
// image, and the name of its user-interface section (UCS-2, null when none, in bytes with its zero).
struct FV_PEIM_SECTIONS {
  const UINT8 *Depex;
  UINT32 DepexLength;
  const UINT8 *Te;
  UINT32 TeLength;
  const UINT8 *UiName;
  UINT32 UiNameLength;
};

// Finds the sections of a usable PEIM file: each section whole inside the file on a 4-byte boundary, at
// most one dependency expression, which must be well formed, and exactly one TE section.
BOOLEAN FvFindPeimSections(const FV_FILE *File, FV_PEIM_SECTIONS *Sections, const char **Reason);

// The 24-bit little-endian sizes of file and section headers.
inline UINT32 FvSize24(const UINT8 Size[3]) {
  return static_cast<UINT32>(Size[0]) | static_cast<UINT32>(Size[1]) << 8 | static_cast<UINT32>(Size[2]) << 16;
}

// The name of the file whose header is at Header, at any alignment: compared and copied byte by byte.
inline const EFI_GUID *FvFileName(const EFI_FFS_FILE_HEADER *Header) {
  return reinterpret_cast<const EFI_GUID *>(reinterpret_cast<const UINT8 *>(Header) +
                                            offsetof(EFI_FFS_FILE_HEADER, Name));
}
