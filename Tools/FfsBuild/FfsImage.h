// Building FFS files and firmware volumes (host code): sections, a file of sections with its
// checksums and state, a volume with its header, block map, files and erased free space. The tests build
// their images with the same functions, then damage them.
#pragma once

#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace FfsImage {

using Bytes = std::vector<uint8_t>;

// "8C8CE578-8A3D-4F1C-9935-896185C32DD3" (either case); nothing when the text is not one.
std::optional<EFI_GUID> ParseGuid(const std::string &Text);
std::string GuidText(const EFI_GUID &Guid);

// A postfix expression of words: TRUE FALSE AND OR NOT END and "PUSH <GUID>". False with Error when a
// word is unknown or the bytes are not a well-formed PEI expression.
bool ParseDependencyExpression(const std::string &Text, Bytes &Expression, std::string &Error);

// A section: the 4-byte header (size, type) and the contents. False when it would reach 16 MiB.
bool BuildSection(uint8_t Type, const Bytes &Contents, Bytes &Section, std::string &Error);
// The contents of a user-interface section, or of a version section (build number, then the text):
// UCS-2, zero-terminated. Text must be printable ASCII.
bool UserInterfaceContents(const std::string &Name, Bytes &Contents, std::string &Error);
bool VersionContents(uint16_t BuildNumber, const std::string &Text, Bytes &Contents, std::string &Error);

struct FILE_LAYOUT {
  EFI_GUID Name{};
  uint8_t Type = EFI_FV_FILETYPE_PEIM;
  bool Checksum = true;         // FFS_ATTRIB_CHECKSUM with the data's checksum; else 0xAA
  uint8_t AlignmentBits = 0;    // FFS_ATTRIB_DATA_ALIGNMENT and _2 as DataAlignmentBits gives them
  std::vector<Bytes> Sections;  // each a whole section; placed on 4-byte boundaries of the file
  Bytes Raw;                    // used instead of sections when Sections is empty
};

// The attribute bits that ask for data alignment of at least Alignment bytes (a power of two up to
// 16 MiB): the smallest alignment that the attribute can say, 1, 16, 128, 512, 1 KiB, 4 KiB, 32 KiB,
// 64 KiB, then 128 KiB to 16 MiB. False with Error for any other value.
bool DataAlignmentBits(uint64_t Alignment, uint8_t &Bits, std::string &Error);

// The file: header (name, checksums, type, attributes, size, state "data valid" as stored with erase
// polarity 1), then the data. False when it would reach 16 MiB.
bool BuildFile(const FILE_LAYOUT &Layout, Bytes &File, std::string &Error);

// Checks that File is one well-formed FFS file (header checksum, size equal to its length, state, file
// checksum), as a volume would hold it.
bool CheckFile(const Bytes &File, std::string &Error);

struct VOLUME_LAYOUT {
  uint32_t Size = 0x10000;
  uint32_t BlockSize = 0x1000;
  std::vector<Bytes> Files;  // in order; a file named EFI_FFS_VOLUME_TOP_FILE_GUID goes last, ending at the end
  // With HasBase: the address the volume will lie at in memory; the TE image of every PEIM is rebased
  // to run in place there (TeRebase.h). The address must keep the volume's alignment.
  bool HasBase = false;
  uint64_t Base = 0;
  // What a refusal calls each of Files (the paths given, say); without one, "file N of the volume".
  std::vector<std::string> Sources;
};

// The volume: header with one block-map entry covering it, FFS2, erase polarity 1, checksum; the files
// (no two of one name, pad files aside) on 8-byte boundaries, each placed so that its data begins on the boundary its data alignment
// attribute asks, with a pad file before it where there is a gap; a pad file before a top file; every
// other byte erased (0xFF). The volume's alignment attribute is the largest its files ask (at least 8).
// With a base address, each PEIM's TE image is rebased for where it then lies, its file checksum made anew;
// refused when a TE image's base would lie there off the alignment its sections need (TeRunsAt).
// Checked with the walk of the PEI Foundation before it is returned.
bool BuildVolume(const VOLUME_LAYOUT &Layout, Bytes &Volume, std::string &Error);

// The attributes of the volumes built here.
inline constexpr uint32_t VolumeAttributes =
    EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_WRITE_DISABLED_CAP |
    EFI_FVB2_WRITE_ENABLED_CAP | EFI_FVB2_WRITE_STATUS | EFI_FVB2_LOCK_CAP | EFI_FVB2_LOCK_STATUS |
    EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY | EFI_FVB2_READ_LOCK_CAP |
    EFI_FVB2_READ_LOCK_STATUS | EFI_FVB2_WRITE_LOCK_CAP | EFI_FVB2_WRITE_LOCK_STATUS | EFI_FVB2_ALIGNMENT_8;

// The header and block map of a volume built here: 56 bytes, one entry, the terminating entry.
inline constexpr uint32_t VolumeHeaderLength = EFI_FIRMWARE_VOLUME_HEADER_FIXED_SIZE + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);

// Recomputes the header checksum of a volume, or the header (and file) checksum of the file at Offset:
// the tests damage a byte and then repair the checksum that would otherwise catch it first.
void FixVolumeChecksum(Bytes &Volume);
void FixFileChecksums(Bytes &Volume, uint32_t Offset);

}  // namespace FfsImage
