// A small IA32 PE32 image, laid out the way lld-link lays out the module's image (section alignment equal
// to file alignment, every RVA equal to its file offset), that tests change field by field.
#pragma once

#include <cstdint>
#include <vector>

namespace Pe32Builder {

// Offsets of the headers in the image that Build() returns.
constexpr uint32_t PE_OFFSET = 0x40;
constexpr uint32_t COFF_OFFSET = PE_OFFSET + 4;
constexpr uint32_t OPTIONAL_OFFSET = COFF_OFFSET + 20;
constexpr uint32_t OPTIONAL_SIZE = 96 + 16 * 8;
constexpr uint32_t SECTION_TABLE_OFFSET = OPTIONAL_OFFSET + OPTIONAL_SIZE;  // the TE StrippedSize
constexpr uint32_t SECTION_COUNT = 3;                                      // .text, .data, .reloc
constexpr uint32_t ALIGNMENT = 0x20;
constexpr uint32_t TEXT_RVA = 0x1C0;
constexpr uint32_t DATA_RVA = 0x1E0;
constexpr uint32_t RELOC_RVA = 0x200;
constexpr uint32_t RELOC_SIZE = 16;
constexpr uint32_t FILE_SIZE = 0x220;
constexpr uint32_t ENTRY_POINT = TEXT_RVA + 2;
constexpr uint32_t IMAGE_BASE = 0x00400000;
constexpr uint16_t SUBSYSTEM = 11;

// Offset of field Field (bytes into a section header) of section Index (0-based).
constexpr uint32_t SectionField(uint32_t Index, uint32_t Field) { return SECTION_TABLE_OFFSET + 40 * Index + Field; }
constexpr uint32_t VIRTUAL_SIZE = 8, VIRTUAL_ADDRESS = 12, SIZE_OF_RAW_DATA = 16, POINTER_TO_RAW_DATA = 20;

std::vector<uint8_t> Build();

void Put16(std::vector<uint8_t> &Image, uint32_t Offset, uint16_t Value);
void Put32(std::vector<uint8_t> &Image, uint32_t Offset, uint32_t Value);
uint16_t Get16(const std::vector<uint8_t> &Image, uint32_t Offset);
uint32_t Get32(const std::vector<uint8_t> &Image, uint32_t Offset);
uint64_t Get64(const std::vector<uint8_t> &Image, uint32_t Offset);

}  // namespace Pe32Builder
