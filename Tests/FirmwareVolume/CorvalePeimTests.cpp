// The build's own Corvale.ffs and Corvale.fv, read back: the file's name, type, checksums, data alignment
// and state, its sections in order (the expression TRUE END, the raw section that puts the TE image's base
// on the file's alignment, the TE image byte for byte, the name, the version), and the volume dispatching it.
#include "VolumeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace VolumeTests {
namespace {

// ASSERT needs a void function, so a file that will not open is recorded as a failure with its
// path and comes back as empty Bytes.
Bytes ReadFile(const char *Path) {
  std::ifstream Input(Path, std::ios::binary);
  EXPECT_TRUE(Input) << Path;
  return Bytes(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
}

std::string Ucs2(const uint8_t *From, size_t Length) {
  std::string Text;
  // Stops at the first zero character or when fewer than two bytes are left, so text without its
  // zero is not read past Length. The low byte of a pair is kept, which is enough for the ASCII
  // strings compared here.
  for (size_t At = 0; At + 1 < Length && (From[At] | From[At + 1]) != 0; At += 2) {
    Text += static_cast<char>(From[At]);
  }
  return Text;
}

TEST(CorvalePeim, TheFileHeader) {
  const Bytes File = ReadFile(CORVALE_FFS);
  ASSERT_GE(File.size(), sizeof(EFI_FFS_FILE_HEADER));
  const auto *Header = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(File.data());
  EXPECT_EQ(Text(Header->Name), "DBB6BF53-2360-4F01-9D10-E8041668EE0C");
  EXPECT_EQ(Header->Type, EFI_FV_FILETYPE_PEIM);
  EXPECT_EQ(Header->Attributes, FFS_ATTRIB_CHECKSUM | 1 << 3);  // its data on a 16-byte boundary
  EXPECT_EQ(FvFileDataAlignment(Header->Attributes), 16u);
  EXPECT_EQ(FvSize24(Header->Size), File.size());
  EXPECT_EQ(Header->State, 0xF8);  // header and data valid, stored inverted
  std::string Error;
  EXPECT_TRUE(FfsImage::CheckFile(File, Error)) << Error;
}

TEST(CorvalePeim, TheSectionsInOrder) {
  const Bytes File = ReadFile(CORVALE_FFS);
  const Bytes Te = ReadFile(CORVALE_TE);
  std::vector<std::pair<uint8_t, Bytes>> Sections;
  for (size_t At = sizeof(EFI_FFS_FILE_HEADER); At < File.size(); At = (At + 3) & ~size_t{3}) {
    ASSERT_EQ(At % 4, 0u);
    const uint32_t Size = FvSize24(File.data() + At);
    ASSERT_GE(Size, 4u);
    ASSERT_LE(At + Size, File.size());
    Sections.push_back({File[At + 3], Bytes(File.begin() + At + 4, File.begin() + At + Size)});
    At += Size;
  }
  ASSERT_EQ(Sections.size(), 5u);
  EXPECT_EQ(Sections[0].first, EFI_SECTION_PEI_DEPEX);
  EXPECT_EQ(Sections[0].second, (Bytes{EFI_DEP_TRUE, EFI_DEP_END}));
  EXPECT_EQ(Sections[1].first, EFI_SECTION_RAW);
  EXPECT_TRUE(std::all_of(Sections[1].second.begin(), Sections[1].second.end(), [](uint8_t Byte) { return Byte == 0; }));
  EXPECT_EQ(Sections[2].first, EFI_SECTION_TE);
  EXPECT_EQ(Sections[2].second, Te);
  EXPECT_EQ(Sections[3].first, EFI_SECTION_USER_INTERFACE);
  EXPECT_EQ(Ucs2(Sections[3].second.data(), Sections[3].second.size()), "Corvale");
  EXPECT_EQ(Sections[3].second.size(), 16u);  // seven characters and the zero
  EXPECT_EQ(Sections[4].first, EFI_SECTION_VERSION);
  EXPECT_EQ(Sections[4].second[0] | Sections[4].second[1] << 8, CORVALE_BUILD_NUMBER);
  EXPECT_EQ(Ucs2(Sections[4].second.data() + 2, Sections[4].second.size() - 2), CORVALE_VERSION);
}

// The TE image's base (its header + 40 - StrippedSize) lies on the 16-byte boundary that the file asks for
// its data, so that wherever a volume puts the file, the image runs in place with its 8-byte sections aligned.
TEST(CorvalePeim, TheTeImageBaseIsOnTheFilesAlignment) {
  const Bytes File = ReadFile(CORVALE_FFS);
  const Bytes Te = ReadFile(CORVALE_TE);
  ASSERT_GE(Te.size(), 40u);
  const auto Found = std::search(File.begin(), File.end(), Te.begin(), Te.end());
  ASSERT_NE(Found, File.end());
  const int64_t HeaderInData = (Found - File.begin()) - static_cast<int64_t>(sizeof(EFI_FFS_FILE_HEADER));
  const int64_t StrippedSize = Te[6] | Te[7] << 8;
  EXPECT_EQ(((HeaderInData + 40 - StrippedSize) % 16 + 16) % 16, 0);
}

TEST(CorvalePeim, TheVolumeDispatchesIt) {
  const Bytes Volume = ReadFile(CORVALE_FV);
  const Bytes File = ReadFile(CORVALE_FFS);
  ASSERT_EQ(Volume.size(), 0x10000u);
  EXPECT_TRUE(std::equal(File.begin(), File.end(), Volume.begin() + 0x48));  // its data at 0x60, on 16 bytes
  const size_t Free = (0x48 + File.size() + 7) & ~size_t{7};
  EXPECT_TRUE(std::all_of(Volume.begin() + 0x48 + File.size(), Volume.end(), [](uint8_t Byte) { return Byte == 0xFF; }));
  EXPECT_LT(Free, Volume.size());
  Dispatch Run;
  ASSERT_TRUE(Run.Add(Volume));
  Run.Run();
  EXPECT_EQ(Run.Events, (std::vector<std::string>{"found Corvale", "entry of Corvale", "dispatched Corvale"}));
  const PEI_PEIM &Peim = Run.Dispatcher.Peims[0];
  EXPECT_EQ(Text(Peim.Name), "DBB6BF53-2360-4F01-9D10-E8041668EE0C");
  EXPECT_EQ(Bytes(Peim.Te, Peim.Te + Peim.TeLength), ReadFile(CORVALE_TE));
  char Depex[64];
  DependencyExpressionToText(Peim.Depex, Peim.DepexLength, Depex, sizeof(Depex));
  EXPECT_STREQ(Depex, "TRUE END");
}

TEST(CorvalePeim, TheVolumeHeader) {
  const Bytes Volume = ReadFile(CORVALE_FV);
  ASSERT_GE(Volume.size(), FfsImage::VolumeHeaderLength);
  const auto *Header = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Volume.data());
  EXPECT_EQ(Text(Header->FileSystemGuid), "8C8CE578-8A3D-4F1C-9935-896185C32DD3");
  EXPECT_EQ(Header->FvLength, 0x10000u);
  EXPECT_EQ(Header->Signature, 0x4856465Fu);
  EXPECT_NE(Header->Attributes & EFI_FVB2_ERASE_POLARITY, 0u);
  EXPECT_EQ(Header->HeaderLength, 72);
  EXPECT_EQ(Header->ExtHeaderOffset, 0);
  EXPECT_EQ(Header->Revision, 2);
  // The block map must agree with FvLength: 16 blocks of 0x1000 bytes are 0x10000.
  EXPECT_EQ(Header->BlockMap[0].NumBlocks, 16u);
  EXPECT_EQ(Header->BlockMap[0].Length, 0x1000u);
  // The fixed header takes 56 bytes and the one block map entry 8, so bytes 64 to 71 are the zero
  // entry that ends the map.
  EXPECT_TRUE(std::all_of(Volume.begin() + 64, Volume.begin() + 72, [](uint8_t Byte) { return Byte == 0; }));
  // The header's checksum field is chosen so that its 36 words add up to 0 modulo 65536; the cast
  // drops the carry.
  uint16_t Sum = 0;
  for (size_t At = 0; At < 72; At += 2) {
    Sum = static_cast<uint16_t>(Sum + (Volume[At] | Volume[At + 1] << 8));
  }
  EXPECT_EQ(Sum, 0);
  EXPECT_TRUE(std::all_of(Volume.begin(), Volume.begin() + 16, [](uint8_t Byte) { return Byte == 0; }));
}

}  // namespace
}  // namespace VolumeTests
