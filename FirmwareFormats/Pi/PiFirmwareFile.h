// FFS files and their sections, as UEFI Platform Initialization (PI) volume 3 lays them out: a file
// header, then sections, each beginning on a 4-byte boundary of the file; files begin on 8-byte
// boundaries of the volume.
#pragma once

#include <Base.h>

// EFI_FV_FILETYPE
inline constexpr UINT8 EFI_FV_FILETYPE_ALL = 0x00;
inline constexpr UINT8 EFI_FV_FILETYPE_RAW = 0x01;
inline constexpr UINT8 EFI_FV_FILETYPE_FREEFORM = 0x02;
inline constexpr UINT8 EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
inline constexpr UINT8 EFI_FV_FILETYPE_PEI_CORE = 0x04;
inline constexpr UINT8 EFI_FV_FILETYPE_DXE_CORE = 0x05;
inline constexpr UINT8 EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr UINT8 EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr UINT8 EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// EFI_FFS_FILE_ATTRIBUTES
inline constexpr UINT8 FFS_ATTRIB_LARGE_FILE = 0x01;
inline constexpr UINT8 FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
inline constexpr UINT8 FFS_ATTRIB_FIXED = 0x04;
inline constexpr UINT8 FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
inline constexpr UINT8 FFS_ATTRIB_CHECKSUM = 0x40;

// EFI_FFS_FILE_STATE bits, as set one after another while a file is written. On a volume whose erase
// polarity is 1 they are stored inverted: an erased byte (0xFF) holds no bit.
inline constexpr UINT8 EFI_FILE_HEADER_CONSTRUCTION = 0x01;
inline constexpr UINT8 EFI_FILE_HEADER_VALID = 0x02;
inline constexpr UINT8 EFI_FILE_DATA_VALID = 0x04;
inline constexpr UINT8 EFI_FILE_MARKED_FOR_UPDATE = 0x08;
inline constexpr UINT8 EFI_FILE_DELETED = 0x10;
inline constexpr UINT8 EFI_FILE_HEADER_INVALID = 0x20;

// What IntegrityCheck.Checksum.File holds when FFS_ATTRIB_CHECKSUM is clear.
inline constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

// Files begin on this boundary of the volume; sections on the second of the file.
inline constexpr UINT32 FFS_FILE_ALIGNMENT = 8;
inline constexpr UINT32 FFS_SECTION_ALIGNMENT = 4;

struct EFI_FFS_INTEGRITY_CHECK {
  UINT8 Header;  // the header's bytes add up to 0, State and File counted as 0
  UINT8 File;    // with FFS_ATTRIB_CHECKSUM: the bytes after the header add up to 0 with this one
};
static_assert(sizeof(EFI_FFS_INTEGRITY_CHECK) == 2);

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  UINT8 Type;
  UINT8 Attributes;
  UINT8 Size[3];  // the whole file, header included, little-endian
  UINT8 State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) == 16);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20);
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23);

// The header of a file of 16 MiB or more (FFS_ATTRIB_LARGE_FILE; Size then holds 0).
struct EFI_FFS_FILE_HEADER2 {
  EFI_FFS_FILE_HEADER Header;
  UINT64 ExtendedSize;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32);
static_assert(offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize) == 24);

// EFI_SECTION_TYPE
inline constexpr UINT8 EFI_SECTION_COMPRESSION = 0x01;
inline constexpr UINT8 EFI_SECTION_GUID_DEFINED = 0x02;
inline constexpr UINT8 EFI_SECTION_DISPOSABLE = 0x03;
inline constexpr UINT8 EFI_SECTION_PE32 = 0x10;
inline constexpr UINT8 EFI_SECTION_PIC = 0x11;
inline constexpr UINT8 EFI_SECTION_TE = 0x12;
inline constexpr UINT8 EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr UINT8 EFI_SECTION_VERSION = 0x14;
inline constexpr UINT8 EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr UINT8 EFI_SECTION_COMPATIBILITY16 = 0x16;
inline constexpr UINT8 EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
inline constexpr UINT8 EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
inline constexpr UINT8 EFI_SECTION_RAW = 0x19;
inline constexpr UINT8 EFI_SECTION_PEI_DEPEX = 0x1B;
inline constexpr UINT8 EFI_SECTION_MM_DEPEX = 0x1C;

struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];  // the whole section, header included; 0xFFFFFF: the extended header follows
  UINT8 Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);
static_assert(offsetof(EFI_COMMON_SECTION_HEADER, Type) == 3);

struct EFI_COMMON_SECTION_HEADER2 {
  EFI_COMMON_SECTION_HEADER Header;
  UINT32 ExtendedSize;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8);

// EFI_VERSION_SECTION: the header, then BuildNumber and a null-terminated UCS-2 version text.
inline constexpr UINT32 EFI_VERSION_SECTION_BUILD_NUMBER_OFFSET = 4;
inline constexpr UINT32 EFI_VERSION_SECTION_STRING_OFFSET = 6;
// EFI_USER_INTERFACE_SECTION: the header, then a null-terminated UCS-2 name.
inline constexpr UINT32 EFI_USER_INTERFACE_SECTION_STRING_OFFSET = 4;

// Placed last in a volume, so that its end is the volume's end (the reset vector of a boot volume).
inline constexpr EFI_GUID EFI_FFS_VOLUME_TOP_FILE_GUID = {
    0x1BA0062E, 0xC779, 0x4582, {0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7, 0x8F, 0x09}};
