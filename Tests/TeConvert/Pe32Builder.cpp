/*
 * Assembles a complete three-section PE32 image in a byte vector and reads or writes little-endian
 * fields at given offsets. Build() starts from a zeroed file, so a header field that it does not
 * set is 0. The code, data and relocation block refer to one another through the header's
 * constants, so a changed RVA moves the matching operand and fix-up too. The 16-bit accessors
 * check bounds, and the wider ones are built on them.
 */
#include "Pe32Builder.h"

#include <cstring>

namespace Pe32Builder {

// An offset outside the image throws std::out_of_range from at(), so a test cannot silently change
// memory beyond the vector.
void Put16(std::vector<uint8_t> &Image, uint32_t Offset, uint16_t Value) {
  Image.at(Offset) = static_cast<uint8_t>(Value);
  Image.at(Offset + 1) = static_cast<uint8_t>(Value >> 8);
}

void Put32(std::vector<uint8_t> &Image, uint32_t Offset, uint32_t Value) {
  Put16(Image, Offset, static_cast<uint16_t>(Value));
  Put16(Image, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

uint16_t Get16(const std::vector<uint8_t> &Image, uint32_t Offset) {
  return static_cast<uint16_t>(Image.at(Offset) | Image.at(Offset + 1) << 8);
}

uint32_t Get32(const std::vector<uint8_t> &Image, uint32_t Offset) {
  // The cast comes before the shift because a uint16_t is promoted to int, where moving a set bit
  // 15 up by 16 would reach the sign bit.
  return Get16(Image, Offset) | static_cast<uint32_t>(Get16(Image, Offset + 2)) << 16;
}

uint64_t Get64(const std::vector<uint8_t> &Image, uint32_t Offset) {
  return Get32(Image, Offset) | static_cast<uint64_t>(Get32(Image, Offset + 4)) << 32;
}

namespace {

void PutSection(std::vector<uint8_t> &Image, uint32_t Index, const char *Name, uint32_t VirtualSize, uint32_t Rva,
                uint32_t Characteristics) {
  // The name field has 8 bytes and is copied without a terminator; shorter names keep the zeros
  // already there.
  std::memcpy(&Image[SectionField(Index, 0)], Name, std::strlen(Name));
  Put32(Image, SectionField(Index, VIRTUAL_SIZE), VirtualSize);
  Put32(Image, SectionField(Index, VIRTUAL_ADDRESS), Rva);
  Put32(Image, SectionField(Index, SIZE_OF_RAW_DATA), ALIGNMENT);
  Put32(Image, SectionField(Index, POINTER_TO_RAW_DATA), Rva);
  Put32(Image, SectionField(Index, 36), Characteristics);
}

}  // namespace

std::vector<uint8_t> Build() {
  std::vector<uint8_t> Image(FILE_SIZE, 0);
  Image[0] = 'M';
  Image[1] = 'Z';
  Put32(Image, 0x3C, PE_OFFSET);
  std::memcpy(&Image[PE_OFFSET], "PE\0\0", 4);

  Put16(Image, COFF_OFFSET + 0, 0x014C);  // Machine
  Put16(Image, COFF_OFFSET + 2, SECTION_COUNT);
  Put16(Image, COFF_OFFSET + 16, OPTIONAL_SIZE);
  Put16(Image, COFF_OFFSET + 18, 0x0102);  // executable, 32-bit words

  const uint32_t O = OPTIONAL_OFFSET;
  Put16(Image, O + 0, 0x010B);  // PE32
  Put32(Image, O + 4, ALIGNMENT);
  Put32(Image, O + 8, 2 * ALIGNMENT);
  Put32(Image, O + 16, ENTRY_POINT);
  Put32(Image, O + 20, TEXT_RVA);
  Put32(Image, O + 24, DATA_RVA);
  Put32(Image, O + 28, IMAGE_BASE);
  Put32(Image, O + 32, ALIGNMENT);
  Put32(Image, O + 36, ALIGNMENT);
  Put32(Image, O + 56, FILE_SIZE);  // SizeOfImage
  Put32(Image, O + 60, TEXT_RVA);   // SizeOfHeaders
  Put16(Image, O + 68, SUBSYSTEM);
  Put32(Image, O + 92, 16);  // NumberOfRvaAndSizes
  // Directory entries take 8 bytes from offset 96, address first: entry 5 has its address at 136
  // and its size at 140.
  Put32(Image, O + 96 + 5 * 8, RELOC_RVA);
  Put32(Image, O + 100 + 5 * 8, RELOC_SIZE);

  PutSection(Image, 0, ".text", 0x10, TEXT_RVA, 0x60000020);
  PutSection(Image, 1, ".data", 0x08, DATA_RVA, 0xC0000040);
  PutSection(Image, 2, ".reloc", RELOC_SIZE, RELOC_RVA, 0x42000040);

  // .text: nop; nop; mov eax, [DATA_RVA + IMAGE_BASE]; ret; .data: two words, one an address.
  const uint8_t Code[] = {0x90, 0x90, 0xA1, 0, 0, 0, 0, 0xC3};
  std::memcpy(&Image[TEXT_RVA], Code, sizeof Code);
  // The operand follows the opcode 0xA1 at TEXT_RVA + 2, so it lies at 0x1C3, the address that the
  // first relocation entry names.
  Put32(Image, TEXT_RVA + 3, IMAGE_BASE + DATA_RVA);
  Put32(Image, DATA_RVA, 0x12345678);
  Put32(Image, DATA_RVA + 4, IMAGE_BASE + TEXT_RVA);

  // One block for page 0: the two absolute addresses, then an absolute entry as padding.
  Put32(Image, RELOC_RVA + 0, 0);
  Put32(Image, RELOC_RVA + 4, RELOC_SIZE);
  // Type 3 goes into the top four bits and the page offset into the low twelve: 0x3000 | 0x1C3 =
  // 0x31C3. This works because both addresses are below 0x1000.
  Put16(Image, RELOC_RVA + 8, 0x3000 | (TEXT_RVA + 3));
  Put16(Image, RELOC_RVA + 10, 0x3000 | (DATA_RVA + 4));
  Put16(Image, RELOC_RVA + 12, 0x0000);
  Put16(Image, RELOC_RVA + 14, 0x0000);
  return Image;
}

}  // namespace Pe32Builder
