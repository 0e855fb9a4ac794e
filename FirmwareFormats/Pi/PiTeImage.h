// The TE (Terse Executable) image of UEFI Platform Initialization (PI): a PE32 image whose headers before
// the section table are replaced by one 40-byte header. The section table, the base relocation blocks and
// every byte after the header are kept as PE/COFF lays them out. Shared by the converter that writes TE
// images and by the loaders that read them.
#pragma once

#include <Base.h>

inline constexpr UINT16 EFI_TE_IMAGE_HEADER_SIGNATURE = 0x5A56;  // "VZ"
inline constexpr UINT16 EFI_IMAGE_MACHINE_IA32 = 0x014C;

struct EFI_IMAGE_DATA_DIRECTORY {
  UINT32 VirtualAddress;
  UINT32 Size;
};
static_assert(sizeof(EFI_IMAGE_DATA_DIRECTORY) == 8);

inline constexpr UINTN EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC = 0;
inline constexpr UINTN EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG = 1;

struct EFI_TE_IMAGE_HEADER {
  UINT16 Signature;
  UINT16 Machine;
  UINT8 NumberOfSections;
  UINT8 Subsystem;
  UINT16 StrippedSize;  // bytes of the PE32 file the header replaces: the offset of its section table
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT64 ImageBase;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[2];  // base relocations, debug
};
static_assert(sizeof(EFI_TE_IMAGE_HEADER) == 40);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, Machine) == 2);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, NumberOfSections) == 4);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, Subsystem) == 5);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, StrippedSize) == 6);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint) == 8);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, BaseOfCode) == 12);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, ImageBase) == 16);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) == 24);

// A section header of PE/COFF, as the TE image keeps it.
struct EFI_IMAGE_SECTION_HEADER {
  UINT8 Name[8];
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;  // an offset in the PE32 file: StrippedSize - 40 more than in the TE file
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
};
static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize) == 8);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress) == 12);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, SizeOfRawData) == 16);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, Characteristics) == 36);

// A block of base relocations: the page it fixes up, its size with this header, then 16-bit entries of
// a type (the top 4 bits) and an offset in the page.
struct EFI_IMAGE_BASE_RELOCATION {
  UINT32 VirtualAddress;
  UINT32 SizeOfBlock;
};
static_assert(sizeof(EFI_IMAGE_BASE_RELOCATION) == 8);

inline constexpr UINT16 EFI_IMAGE_REL_BASED_ABSOLUTE = 0;  // padding
inline constexpr UINT16 EFI_IMAGE_REL_BASED_HIGHLOW = 3;   // a 32-bit address
