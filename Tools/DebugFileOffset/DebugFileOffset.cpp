// DebugFileOffset DEBUG_FILE TE OUTPUT: writes to OUTPUT (as "0x...", one line) how far above the TE
// image's RVAs the debug file's sections lie. The debug file is the same objects linked with DWARF: its
// headers also hold the debug sections' headers, which move every loaded section up by one offset. The
// build writes it beside the debug file (Corvale.debug.offset), where the gdb session and the fault
// report read it: the debug file goes at the TE image's base less the offset (gdb: add-symbol-file
// DEBUG_FILE -o BASE-OFFSET), and an RVA is looked up at RVA + offset (llvm-symbolizer).
//
// Refused, with one "DebugFileOffset: ..." line, exit status 1 and OUTPUT neither created nor changed: a
// debug file that is no PE32 for IA32 or cut in its headers, a TE image without "VZ", of another machine,
// with an ImageBase above 4 GiB or cut in its section table, either without a section named exactly
// ".text", and an offset that is negative or not within the debug file's size of headers (what only
// damaged headers give).
#include <ByteAccess.h>
#include <Pi/PiTeImage.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ToolFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Refuse(const std::string &Message) {
  std::fprintf(stderr, "DebugFileOffset: %s\n", Message.c_str());
  std::exit(1);
}

// The RVA of the section named exactly Name (its 8 bytes, zero-padded) among Count headers at Table.
std::optional<uint32_t> SectionRva(const uint8_t *Table, uint32_t Count, const char *Name) {
  char Wanted[8] = {};
  std::strncpy(Wanted, Name, sizeof(Wanted));
  for (uint32_t Index = 0; Index < Count; Index++) {
    const auto Section = ByteAccess::Read<EFI_IMAGE_SECTION_HEADER>(Table + Index * sizeof(EFI_IMAGE_SECTION_HEADER));
    if (std::memcmp(Section.Name, Wanted, sizeof(Wanted)) == 0) {
      return Section.VirtualAddress;
    }
  }
  return std::nullopt;
}

Bytes Read(const std::string &Path) {
  Bytes File;
  std::string Error;
  if (!ToolFiles::ReadWholeFile(Path.c_str(), File, Error)) {
    Refuse(Path + ": " + Error);
  }
  return File;
}

// The debug file's ImageBase + .text RVA, and its size of headers.
void ReadDebugFile(const std::string &Path, uint64_t &TextAddress, uint32_t &SizeOfHeaders) {
  const Bytes File = Read(Path);
  const std::string NotPe = Path + " is not a PE32 for IA32";
  if (File.size() < 0x40 || File[0] != 'M' || File[1] != 'Z') {
    Refuse(NotPe + " (no MZ header)");
  }
  const uint64_t Pe = ByteAccess::Read32(File.data() + 0x3C);
  if (Pe + 24 + 96 > File.size() || std::memcmp(File.data() + Pe, "PE\0\0", 4) != 0) {
    Refuse(NotPe + " (no PE header)");
  }
  const uint8_t *Coff = File.data() + Pe + 4;
  const uint8_t *Optional = Coff + 20;
  if (ByteAccess::Read16(Coff) != EFI_IMAGE_MACHINE_IA32 || ByteAccess::Read16(Optional) != 0x10B) {
    Refuse(NotPe + " (another machine or no PE32 optional header)");
  }
  const uint32_t Count = ByteAccess::Read16(Coff + 2);
  const uint64_t Table = Pe + 24 + ByteAccess::Read16(Coff + 16);
  if (Table + Count * sizeof(EFI_IMAGE_SECTION_HEADER) > File.size()) {
    Refuse(Path + " is cut short in its section table");
  }
  const std::optional<uint32_t> Text = SectionRva(File.data() + Table, Count, ".text");
  if (!Text) {
    Refuse("no section named .text in " + Path);
  }
  TextAddress = static_cast<uint64_t>(ByteAccess::Read32(Optional + 28)) + *Text;
  SizeOfHeaders = ByteAccess::Read32(Optional + 60);
}

// The TE image's ImageBase + .text RVA.
uint64_t ReadTe(const std::string &Path) {
  const Bytes File = Read(Path);
  if (File.size() < sizeof(EFI_TE_IMAGE_HEADER) || File[0] != 'V' || File[1] != 'Z') {
    Refuse(Path + " is not a TE image (no \"VZ\" header)");
  }
  const auto Header = ByteAccess::Read<EFI_TE_IMAGE_HEADER>(File.data());
  if (Header.Machine != EFI_IMAGE_MACHINE_IA32) {
    Refuse(Path + " is not a TE image for IA32");
  }
  if (Header.ImageBase > 0xFFFFFFFFu) {
    Refuse(Path + " has an ImageBase above 4 GiB");
  }
  if (sizeof(EFI_TE_IMAGE_HEADER) + Header.NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER) > File.size()) {
    Refuse(Path + " is cut short in its section table");
  }
  const std::optional<uint32_t> Text =
      SectionRva(File.data() + sizeof(EFI_TE_IMAGE_HEADER), Header.NumberOfSections, ".text");
  if (!Text) {
    Refuse("no section named .text in " + Path);
  }
  return Header.ImageBase + *Text;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc != 4) {
    std::fprintf(stderr, "usage: DebugFileOffset DEBUG_FILE TE OUTPUT\n");
    return 2;
  }
  uint64_t DebugText = 0;
  uint32_t SizeOfHeaders = 0;
  ReadDebugFile(Argv[1], DebugText, SizeOfHeaders);
  const uint64_t TeText = ReadTe(Argv[2]);
  if (DebugText < TeText || DebugText - TeText >= SizeOfHeaders) {
    char Headers[16];
    std::snprintf(Headers, sizeof(Headers), "0x%X", SizeOfHeaders);
    Refuse("the .text of " + std::string(Argv[1]) + " lies " +
           std::to_string(static_cast<int64_t>(DebugText - TeText)) + " bytes from the TE image's, not within its " +
           Headers + " bytes of headers");
  }
  char Offset[24];
  std::snprintf(Offset, sizeof(Offset), "0x%llx\n", static_cast<unsigned long long>(DebugText - TeText));
  const std::string Line = Offset;
  std::string Error;
  if (!ToolFiles::WriteReplacing(Argv[3], Bytes(Line.begin(), Line.end()), Error)) {
    Refuse(std::string(Argv[3]) + ": " + Error);
  }
  return 0;
}
