#include "FfsImage.h"

#include "TeRebase.h"

#include <ByteAccess.h>
#include <DependencyExpression.h>
#include <FirmwareVolume.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

namespace FfsImage {
namespace {

// The largest value of a 3-byte size field. The builders compare with >=, so 0xFFFFFF itself is
// refused and 0xFFFFFE is the largest size written.
constexpr uint32_t MaxSize24 = 0xFFFFFF;
constexpr uint8_t Erased = 0xFF;
// The state of a written file (header under construction, header valid, data valid), stored inverted
// as erase polarity 1 asks.
constexpr uint8_t DataValidState =
    static_cast<uint8_t>(~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));

void Put16(Bytes &To, size_t At, uint16_t Value) { ByteAccess::Write16(To.data() + At, Value); }

void Put32(Bytes &To, size_t At, uint32_t Value) { ByteAccess::Write32(To.data() + At, Value); }

// The top byte of Value is dropped, so callers must check the size against MaxSize24 first.
void Put24(uint8_t *To, uint32_t Value) {
  To[0] = static_cast<uint8_t>(Value);
  To[1] = static_cast<uint8_t>(Value >> 8);
  To[2] = static_cast<uint8_t>(Value >> 16);
}

// Adds modulo 256: 0xF0 + 0x20 gives 0x10. Storing the negated sum in a byte that counted as 0
// brings the total to 0.
uint8_t Sum8(const uint8_t *From, size_t Length) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Length; Index++) {
    Sum = static_cast<uint8_t>(Sum + From[Index]);
  }
  return Sum;
}

bool SameGuid(const EFI_GUID &First, const EFI_GUID &Second) { return std::memcmp(&First, &Second, 16) == 0; }

bool IsVolumeTopFile(const Bytes &File) {
  return SameGuid(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(File.data())->Name, EFI_FFS_VOLUME_TOP_FILE_GUID);
}

// Appends to To, two bytes for a character and two zeros at the end: "AB" becomes 41 00 42 00 00
// 00, and an empty text just the terminator.
bool Ucs2Text(const std::string &Text, Bytes &To, std::string &Error) {
  for (char Character : Text) {
    // Bytes from 0x80 up are refused whether char is signed, when they are below 0x20, or
    // unsigned, when they are above 0x7E.
    if (Character < 0x20 || Character > 0x7E) {
      Error = "\"" + Text + "\" is not printable ASCII text";
      return false;
    }
    To.push_back(static_cast<uint8_t>(Character));
    To.push_back(0);
  }
  To.push_back(0);
  To.push_back(0);
  return true;
}

// The header checksum of the file at Header: its bytes add up to 0 with State and File counted as 0.
void SetHeaderChecksum(uint8_t *Header) {
  // Cleared first so that an old checksum does not enter the sum. IntegrityCheck holds two
  // separate bytes, the header's checksum here and the file's in the next one.
  Header[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] = 0;
  const uint8_t Sum = static_cast<uint8_t>(Sum8(Header, sizeof(EFI_FFS_FILE_HEADER)) -
                                           Header[offsetof(EFI_FFS_FILE_HEADER, State)] -
                                           Header[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1]);
  Header[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] = static_cast<uint8_t>(-Sum);
}

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%X", Value);
  return Text;
}

}  // namespace

std::optional<EFI_GUID> ParseGuid(const std::string &Text) {
  static constexpr int Groups[] = {8, 4, 4, 4, 12};
  // 32 digits and 4 hyphens. With the length fixed, the indexing below cannot run past the text.
  if (Text.size() != 36) {
    return std::nullopt;
  }
  std::string Digits;
  size_t At = 0;
  for (int Group = 0; Group < 5; Group++) {
    for (int Digit = 0; Digit < Groups[Group]; Digit++, At++) {
      if (!std::isxdigit(static_cast<unsigned char>(Text[At]))) {
        return std::nullopt;
      }
      Digits += Text[At];
    }
    // At moves over the text and so must step over the hyphens, at 8, 13, 18 and 23, while Digits
    // collects the digits alone. No hyphen follows the last group.
    if (Group < 4 && Text[At++] != '-') {
      return std::nullopt;
    }
  }
  auto Number = [&](size_t From, size_t Count) { return std::stoull(Digits.substr(From, Count), nullptr, 16); };
  EFI_GUID Guid;
  Guid.Data1 = static_cast<uint32_t>(Number(0, 8));
  Guid.Data2 = static_cast<uint16_t>(Number(8, 4));
  Guid.Data3 = static_cast<uint16_t>(Number(12, 4));
  // The last eight bytes are taken pair by pair in the order of the text, unlike the first three
  // fields, which are numbers.
  for (size_t Index = 0; Index < 8; Index++) {
    Guid.Data4[Index] = static_cast<uint8_t>(Number(16 + 2 * Index, 2));
  }
  return Guid;
}

// Prints upper-case digits, so a GUID parsed from lower-case text comes back equal in value but
// not in spelling.
std::string GuidText(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool ParseDependencyExpression(const std::string &Text, Bytes &Expression, std::string &Error) {
  static constexpr struct {
    const char *Word;
    uint8_t Opcode;
  } Words[] = {{"AND", EFI_DEP_AND}, {"OR", EFI_DEP_OR},       {"NOT", EFI_DEP_NOT},
               {"TRUE", EFI_DEP_TRUE}, {"FALSE", EFI_DEP_FALSE}, {"END", EFI_DEP_END}};
  Expression.clear();
  std::istringstream Input(Text);
  std::string Word;
  while (Input >> Word) {
    if (Word == "PUSH") {
      std::string GuidWord;
      std::optional<EFI_GUID> Guid;
      // Also catches a PUSH that is the last word, since reading the GUID then fails before it is
      // parsed.
      if (!(Input >> GuidWord) || !(Guid = ParseGuid(GuidWord))) {
        Error = "PUSH must be followed by a GUID (8-4-4-4-12 hexadecimal digits)";
        return false;
      }
      Expression.push_back(EFI_DEP_PUSH);
      // The GUID is copied as it lies in memory, so a PUSH takes 1 + 16 = 17 bytes.
      const uint8_t *GuidBytes = reinterpret_cast<const uint8_t *>(&*Guid);
      Expression.insert(Expression.end(), GuidBytes, GuidBytes + sizeof(EFI_GUID));
      continue;
    }
    bool Known = false;
    for (const auto &Entry : Words) {
      if (Word == Entry.Word) {
        Expression.push_back(Entry.Opcode);
        Known = true;
      }
    }
    if (!Known) {
      Error = "\"" + Word + "\" is not a word of a dependency expression (PUSH GUID, AND, OR, NOT, TRUE, FALSE, END)";
      return false;
    }
  }
  const char *Reason = nullptr;
  // The loop only translates words, so "AND" alone gets this far; whether the opcodes form an
  // expression is decided here. An empty text arrives with length 0.
  if (!DependencyExpressionCheck(Expression.data(), static_cast<UINT32>(Expression.size()), &Reason)) {
    Error = std::string("the dependency expression \"") + Text + "\" is malformed: " + Reason;
    return false;
  }
  return true;
}

bool BuildSection(uint8_t Type, const Bytes &Contents, Bytes &Section, std::string &Error) {
  // The size counts the 4-byte header, so 8 bytes of contents give 12. Padding is not part of a
  // section; BuildFile adds it between sections.
  const size_t Size = sizeof(EFI_COMMON_SECTION_HEADER) + Contents.size();
  if (Size >= MaxSize24) {
    Error = "a section of 16 MiB or more";
    return false;
  }
  // This overwrites Section before Contents is read, so the two must be different vectors.
  Section.assign(sizeof(EFI_COMMON_SECTION_HEADER), 0);
  Put24(Section.data(), static_cast<uint32_t>(Size));
  Section[offsetof(EFI_COMMON_SECTION_HEADER, Type)] = Type;
  Section.insert(Section.end(), Contents.begin(), Contents.end());
  return true;
}

bool UserInterfaceContents(const std::string &Name, Bytes &Contents, std::string &Error) {
  Contents.clear();
  return Ucs2Text(Name, Contents, Error);
}

bool VersionContents(uint16_t BuildNumber, const std::string &Text, Bytes &Contents, std::string &Error) {
  // The build number comes first, low byte first: 0x0102 is stored as 02 01. Assigning it also
  // discards old contents, which Ucs2Text would append to.
  Contents = {static_cast<uint8_t>(BuildNumber), static_cast<uint8_t>(BuildNumber >> 8)};
  return Ucs2Text(Text, Contents, Error);
}

bool BuildFile(const FILE_LAYOUT &Layout, Bytes &File, std::string &Error) {
  File.assign(sizeof(EFI_FFS_FILE_HEADER), 0);
  if (Layout.Sections.empty()) {
    File.insert(File.end(), Layout.Raw.begin(), Layout.Raw.end());
  }
  for (const Bytes &Section : Layout.Sections) {
    // Sections begin on 4-byte boundaries of the file; the pad bytes between them are zero.
    while (File.size() % FFS_SECTION_ALIGNMENT != 0) {
      File.push_back(0);
    }
    File.insert(File.end(), Section.begin(), Section.end());
  }
  if (File.size() >= MaxSize24) {
    Error = "a file of 16 MiB or more";
    return false;
  }
  uint8_t *Header = File.data();
  std::memcpy(Header, &Layout.Name, sizeof(EFI_GUID));
  Header[offsetof(EFI_FFS_FILE_HEADER, Type)] = Layout.Type;
  Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] =
      static_cast<uint8_t>((Layout.Checksum ? FFS_ATTRIB_CHECKSUM : 0) |
                           (Layout.AlignmentBits & (FFS_ATTRIB_DATA_ALIGNMENT | FFS_ATTRIB_DATA_ALIGNMENT_2)));
  Put24(Header + offsetof(EFI_FFS_FILE_HEADER, Size), static_cast<uint32_t>(File.size()));
  Header[offsetof(EFI_FFS_FILE_HEADER, State)] = DataValidState;
  Header[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] =
      Layout.Checksum ? static_cast<uint8_t>(-Sum8(File.data() + sizeof(EFI_FFS_FILE_HEADER),
                                                  File.size() - sizeof(EFI_FFS_FILE_HEADER)))
                    : FFS_FIXED_CHECKSUM;
  SetHeaderChecksum(Header);
  return true;
}

bool DataAlignmentBits(uint64_t Alignment, uint8_t &Bits, std::string &Error) {
  if (Alignment == 0 || (Alignment & (Alignment - 1)) != 0 || Alignment > 0x1000000) {
    Error = "a data alignment must be a power of two from 1 byte to 16 MiB";
    return false;
  }
  for (unsigned Choice = 0; Choice < 16; Choice++) {
    const uint8_t Candidate = static_cast<uint8_t>(Choice < 8 ? Choice << 3 : (Choice - 8) << 3 | FFS_ATTRIB_DATA_ALIGNMENT_2);
    if (FvFileDataAlignment(Candidate) >= Alignment) {
      Bits = Candidate;
      return true;
    }
  }
  return false;
}

bool CheckFile(const Bytes &File, std::string &Error) {
  if (File.size() < sizeof(EFI_FFS_FILE_HEADER)) {
    Error = "shorter than a file header";
    return false;
  }
  const uint32_t Size = FvSize24(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(File.data())->Size);
  if (Size != File.size()) {
    Error = "its header gives a size of " + std::to_string(Size) + " bytes, the file holds " +
            std::to_string(File.size());
    return false;
  }
  // Walked as the only file of a volume just large enough, with room for a pad file that aligns its data.
  const uint32_t Alignment = FvFileDataAlignment(File[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
  VOLUME_LAYOUT Layout;
  Layout.BlockSize = 8;
  uint64_t VolumeSize = (VolumeHeaderLength + File.size() + 7) / 8 * 8;
  if (Alignment > FFS_FILE_ALIGNMENT && IsVolumeTopFile(File) && File.size() % FFS_FILE_ALIGNMENT == 0) {
    // A volume top file ends at the volume's end: the gap before it, none or a pad file, puts its data on
    // its boundary. (One of a size that no volume can end with is left to the volume's own refusal.)
    const uint64_t DataOffset = VolumeHeaderLength + sizeof(EFI_FFS_FILE_HEADER);
    uint64_t Gap = (Alignment - DataOffset % Alignment) % Alignment;
    if (Gap != 0 && Gap < sizeof(EFI_FFS_FILE_HEADER)) {
      Gap += Alignment;
    }
    VolumeSize = VolumeHeaderLength + Gap + File.size();
  } else if (Alignment > FFS_FILE_ALIGNMENT) {
    VolumeSize += sizeof(EFI_FFS_FILE_HEADER) + Alignment;
  }
  Layout.Size = static_cast<uint32_t>(VolumeSize);
  Layout.Files = {File};
  Bytes Volume;
  return BuildVolume(Layout, Volume, Error);
}

namespace {

// A pad file of Gap bytes (a multiple of 8, at least a header) at Offset of the volume.
bool PlacePadFile(Bytes &Volume, size_t Offset, size_t Gap, std::string &Error) {
  FILE_LAYOUT Pad;
  std::memset(&Pad.Name, Erased, sizeof(Pad.Name));
  Pad.Type = EFI_FV_FILETYPE_FFS_PAD;
  Pad.Checksum = false;
  Pad.Raw.assign(Gap - sizeof(EFI_FFS_FILE_HEADER), Erased);
  Bytes PadFile;
  if (!BuildFile(Pad, PadFile, Error)) {
    return false;
  }
  std::copy(PadFile.begin(), PadFile.end(), Volume.begin() + Offset);
  return true;
}

uint32_t AlignmentOf(const Bytes &File) { return FvFileDataAlignment(File[offsetof(EFI_FFS_FILE_HEADER, Attributes)]); }

// Where a file that may begin at Free goes so that its data is aligned as it asks: Free itself, or the
// first place behind it that leaves room for a pad file between.
uint64_t AlignedPlace(uint64_t Free, uint32_t Alignment) {
  if (Alignment <= FFS_FILE_ALIGNMENT) {
    return Free;
  }
  const uint64_t Header = sizeof(EFI_FFS_FILE_HEADER);
  uint64_t Place = (Free + Header + Alignment - 1) / Alignment * Alignment - Header;
  if (Place != Free && Place - Free < Header) {
    Place += Alignment;
  }
  return Place;
}

// What a refusal calls the file at Offset of the volume: the source it came from, when it was one of the
// files given.
using FILE_LABELS = std::vector<std::pair<uint64_t, std::string>>;

std::string LabelOf(const FILE_LABELS &Labels, uint64_t Offset) {
  for (const auto &[At, Label] : Labels) {
    if (At == Offset) {
      return Label;
    }
  }
  return "the file at volume offset " + Hex(static_cast<uint32_t>(Offset));
}

// Rebases the TE image of every PEIM of Volume, which will lie at Base, and makes its file's checksums anew.
bool RebasePeims(uint64_t Base, uint32_t VolumeAlignment, const FILE_LABELS &Labels, Bytes &Volume,
                 std::string &Error) {
  if (Base % VolumeAlignment != 0) {
    Error = "the base address " + Hex(static_cast<uint32_t>(Base)) + " is not on the volume's " +
            Hex(VolumeAlignment) + "-byte alignment";
    return false;
  }
  if (Base + Volume.size() > 0x100000000ull) {
    Error = "a volume of " + Hex(static_cast<uint32_t>(Volume.size())) + " bytes at " +
            Hex(static_cast<uint32_t>(Base)) + " reaches past 4 GiB";
    return false;
  }
  FV_VOLUME Opened;
  FV_REFUSAL Refusal;
  if (!FvOpenVolume(Volume.data(), Volume.size(), &Opened, &Refusal)) {
    return true;  // the walk below says what is wrong
  }
  UINT32 Cursor = 0;
  for (;;) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    if (!FvNextFile(&Opened, &Cursor, &File, &End, &Refusal) || End) {
      return true;
    }
    FV_PEIM_SECTIONS Sections;
    const char *Reason = nullptr;
    if (!File.Usable || File.Type != EFI_FV_FILETYPE_PEIM || !FvFindPeimSections(&File, &Sections, &Reason)) {
      continue;
    }
    const size_t TeOffset = static_cast<size_t>(Sections.Te - Volume.data());
    uint64_t TeBase = 0;
    uint32_t Alignment = 1;
    if (TeRunsAt(Sections.Te, Sections.TeLength, Base + TeOffset, TeBase, Alignment, Error) &&
        TeBase % Alignment != 0) {
      Error = LabelOf(Labels, File.Offset) + ": its TE image would run at base " +
              Hex(static_cast<uint32_t>(TeBase)) + ", off the " + std::to_string(Alignment) +
              "-byte alignment that its sections need: make the file with FfsBuild file ... --align " +
              std::to_string(Alignment) + ", which puts the TE image's base on that boundary";
      return false;
    }
    if (!RebaseTe(Volume.data() + TeOffset, Sections.TeLength, Base + TeOffset, Error)) {
      Error = "the PEIM at volume offset " + Hex(File.Offset) + ": " + Error;
      return false;
    }
    FixFileChecksums(Volume, File.Offset);
  }
}

// A second file of a name that one of Files before it has, pad files aside: the two are named in Error.
bool NamesAreUnique(const VOLUME_LAYOUT &Layout, std::string &Error) {
  auto Label = [&](size_t Index) {
    return Index < Layout.Sources.size() ? Layout.Sources[Index] : "file " + std::to_string(Index + 1) + " of the volume";
  };
  auto Header = [&](size_t Index) { return reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Layout.Files[Index].data()); };
  for (size_t Later = 0; Later < Layout.Files.size(); Later++) {
    for (size_t Earlier = 0; Earlier < Later; Earlier++) {
      if (Header(Later)->Type != EFI_FV_FILETYPE_FFS_PAD && Header(Earlier)->Type != EFI_FV_FILETYPE_FFS_PAD &&
          SameGuid(Header(Later)->Name, Header(Earlier)->Name)) {
        Error = Label(Later) + ": named " + GuidText(Header(Later)->Name) + " like " + Label(Earlier) +
                ", and a volume holds one file of a name: make one of them with another FfsBuild file --name";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool BuildVolume(const VOLUME_LAYOUT &Layout, Bytes &Volume, std::string &Error) {
  if (Layout.BlockSize == 0 || Layout.Size % Layout.BlockSize != 0) {
    Error = "the volume size " + Hex(Layout.Size) + " is not a multiple of the block size " + Hex(Layout.BlockSize);
    return false;
  }
  if (Layout.Size < VolumeHeaderLength) {
    Error = "the volume size " + Hex(Layout.Size) + " does not hold the volume header";
    return false;
  }
  uint32_t VolumeAlignment = FFS_FILE_ALIGNMENT;
  for (const Bytes &File : Layout.Files) {
    if (File.size() < sizeof(EFI_FFS_FILE_HEADER)) {
      Error = "a file shorter than a file header";
      return false;
    }
    VolumeAlignment = std::max(VolumeAlignment, AlignmentOf(File));
  }
  if (!NamesAreUnique(Layout, Error)) {
    return false;
  }
  uint32_t AlignmentLog2 = 0;
  while ((1u << AlignmentLog2) < VolumeAlignment) {
    AlignmentLog2++;
  }
  // A size near 4 GiB may be more than a vector can hold (2^31 - 1 bytes in a 32-bit process) or more
  // than the process can allocate: a refusal like any other, never a thrown exception.
  const std::string TooLarge = "the volume size " + Hex(Layout.Size) + " is more than this tool can hold in memory";
  if (Layout.Size > Volume.max_size()) {
    Error = TooLarge;
    return false;
  }
  try {
    Volume.assign(Layout.Size, Erased);
  } catch (const std::bad_alloc &) {
    Error = TooLarge;
    return false;
  }
  std::fill(Volume.begin(), Volume.begin() + VolumeHeaderLength, 0);
  std::memcpy(Volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid), &EFI_FIRMWARE_FILE_SYSTEM2_GUID,
              sizeof(EFI_GUID));
  Put32(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), Layout.Size);
  Put32(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature), EFI_FVH_SIGNATURE);
  Put32(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes),
        (VolumeAttributes & ~EFI_FVB2_ALIGNMENT) | AlignmentLog2 << 16);
  Put16(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), VolumeHeaderLength);
  Volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)] = EFI_FVH_REVISION;
  Put32(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap), Layout.Size / Layout.BlockSize);
  Put32(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 4, Layout.BlockSize);
  FixVolumeChecksum(Volume);

  const Bytes *TopFile = nullptr;
  size_t TopIndex = 0;
  FILE_LABELS Labels;
  uint64_t Offset = VolumeHeaderLength;
  for (size_t Index = 0; Index < Layout.Files.size(); Index++) {
    const Bytes &File = Layout.Files[Index];
    if (IsVolumeTopFile(File)) {
      if (TopFile != nullptr) {
        Error = "two volume top files";
        return false;
      }
      TopFile = &File;
      TopIndex = Index;
      continue;
    }
    Offset = (Offset + FFS_FILE_ALIGNMENT - 1) / FFS_FILE_ALIGNMENT * FFS_FILE_ALIGNMENT;
    const uint64_t Place = AlignedPlace(Offset, AlignmentOf(File));
    if (Place > Volume.size() || File.size() > Volume.size() - Place) {
      Error = "the files do not fit in a volume of " + Hex(Layout.Size) + " bytes";
      if (Place != Offset) {
        Error += " (with the pad file that aligns the data of the file at volume offset " + Hex(Offset) + " to " +
                 Hex(AlignmentOf(File)) + " bytes)";
      }
      return false;
    }
    if (Place != Offset && !PlacePadFile(Volume, Offset, Place - Offset, Error)) {
      return false;
    }
    std::copy(File.begin(), File.end(), Volume.begin() + Place);
    if (Index < Layout.Sources.size()) {
      Labels.emplace_back(Place, Layout.Sources[Index]);
    }
    Offset = Place + File.size();
  }
  if (TopFile != nullptr) {
    Offset = (Offset + FFS_FILE_ALIGNMENT - 1) / FFS_FILE_ALIGNMENT * FFS_FILE_ALIGNMENT;
    if (TopFile->size() % FFS_FILE_ALIGNMENT != 0) {
      Error = "the volume top file's size is not a multiple of 8, so it cannot both start on a file boundary and "
              "end at the volume's end";
      return false;
    }
    if (TopFile->size() > Volume.size() - std::min<uint64_t>(Offset, Volume.size())) {
      Error = "the files do not fit in a volume of " + Hex(Layout.Size) + " bytes";
      return false;
    }
    const size_t TopOffset = Volume.size() - TopFile->size();
    if ((TopOffset + sizeof(EFI_FFS_FILE_HEADER)) % AlignmentOf(*TopFile) != 0) {
      Error = "the volume top file ends at the volume's end, where its data cannot begin on the " +
              Hex(AlignmentOf(*TopFile)) + "-byte boundary that it asks";
      return false;
    }
    const size_t Gap = TopOffset - Offset;
    if (Gap != 0) {
      // A pad file fills the space between, so that the walk does not take it for the free space.
      if (Gap < sizeof(EFI_FFS_FILE_HEADER)) {
        Error = "no room for the pad file before the volume top file";
        return false;
      }
      if (!PlacePadFile(Volume, Offset, Gap, Error)) {
        return false;
      }
    }
    std::copy(TopFile->begin(), TopFile->end(), Volume.begin() + TopOffset);
    if (TopIndex < Layout.Sources.size()) {
      Labels.emplace_back(TopOffset, Layout.Sources[TopIndex]);
    }
  }

  if (Layout.HasBase && !RebasePeims(Layout.Base, VolumeAlignment, Labels, Volume, Error)) {
    return false;
  }

  FV_VOLUME Opened;
  FV_REFUSAL Refusal;
  if (!FvOpenVolume(Volume.data(), Volume.size(), &Opened, &Refusal) || !FvCheckFiles(&Opened, &Refusal)) {
    Error = "the file at volume offset " + Hex(Refusal.Offset) + " is damaged: " + Refusal.Reason;
    if (Refusal.FileName == nullptr && Refusal.Offset == 0) {
      Error = std::string("the volume is damaged: ") + Refusal.Reason;
    }
    return false;
  }
  // Every file's data too, and the sections of each PEIM.
  UINT32 Cursor = 0;
  for (;;) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    FvNextFile(&Opened, &Cursor, &File, &End, &Refusal);
    if (End) {
      return true;
    }
    const char *Reason = nullptr;
    FV_PEIM_SECTIONS Sections;
    if (File.Usable && (!FvCheckFileData(&File, &Reason) ||
                        (File.Type == EFI_FV_FILETYPE_PEIM && !FvFindPeimSections(&File, &Sections, &Reason)))) {
      Error = "the file at volume offset " + Hex(File.Offset) + " is damaged: " + Reason;
      return false;
    }
  }
}

void FixVolumeChecksum(Bytes &Volume) {
  const uint32_t HeaderLength = ByteAccess::Read16(Volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  Put16(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), 0);
  uint16_t Sum = 0;
  // HeaderLength comes from the volume's own bytes, so the vector's size limits the sum too. With
  // an odd length the last byte is left out.
  for (uint32_t At = 0; At + 1 < HeaderLength && At + 1 < Volume.size(); At += 2) {
    Sum = static_cast<uint16_t>(Sum + ByteAccess::Read16(Volume.data() + At));
  }
  // Makes the header's 16-bit words add up to 0: a sum of 0x1234 stores 0xEDCC.
  Put16(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), static_cast<uint16_t>(-Sum));
}

// Offset must point at a complete file header inside the volume. The header's checksum is renewed
// in any case, the file's only under the condition below.
void FixFileChecksums(Bytes &Volume, uint32_t Offset) {
  uint8_t *Header = Volume.data() + Offset;
  const uint32_t Size = FvSize24(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Header)->Size);
  // Without the attribute the file checksum byte is left as it is. The lower limit of 24 keeps the
  // length after the header from wrapping, and the upper one keeps the sum inside the volume.
  if ((Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_CHECKSUM) != 0 && Size >= 24 &&
      Offset + Size <= Volume.size()) {
    Header[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] =
        static_cast<uint8_t>(-Sum8(Header + sizeof(EFI_FFS_FILE_HEADER), Size - sizeof(EFI_FFS_FILE_HEADER)));
  }
  SetHeaderChecksum(Header);
}

}  // namespace FfsImage
