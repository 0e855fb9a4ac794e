// The walk over a volume's files at its edges: an extended header before the files, and a cursor at the
// very end of the address space.
#include "VolumeFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace VolumeTests {
namespace {

TEST(Walk, FilesBeginBehindTheExtendedHeader) {
  const Bytes Plain = VolumeOf({Peim("Alpha", "TRUE END")});
  Bytes Volume(Plain.size(), 0xFF);
  std::copy(Plain.begin(), Plain.begin() + 72, Volume.begin());
  // The extended header at 72: a name and its size, 20 bytes; the file on the next 8-byte boundary, 96.
  const EFI_FIRMWARE_VOLUME_EXT_HEADER Extended = {PpiZ, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)};
  std::memcpy(Volume.data() + 72, &Extended, sizeof(Extended));
  std::copy(Plain.begin() + 72, Plain.begin() + 72 + 0x200, Volume.begin() + 96);
  Volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset)] = 72;
  FfsImage::FixVolumeChecksum(Volume);
  Dispatch Run;
  ASSERT_TRUE(Run.Add(Volume));
  Run.Run();
  EXPECT_EQ(Run.Events, (std::vector<std::string>{"found Alpha", "entry of Alpha", "dispatched Alpha"}));
  EXPECT_EQ(Run.Dispatcher.Peims[0].Offset, 96u);
}

TEST(Walk, AnExtendedHeaderOutsideTheVolumeIsRefused) {
  Bytes Volume = VolumeOf({Peim("Alpha", "TRUE END")});
  Volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset)] = 0xF0;
  Volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) + 1] = 0xFF;
  FfsImage::FixVolumeChecksum(Volume);
  Dispatch Run;
  EXPECT_FALSE(Run.Add(Volume));
  EXPECT_EQ(Run.Events, (std::vector<std::string>{"refused volume 0x0: the extended volume header lies outside the volume"}));
}

TEST(Walk, TheNextFileBoundaryPastTheAddressSpaceEndsTheWalk) {
  // A volume that reaches the last byte of the address space, after a file that ended 7 bytes before it:
  // the next boundary lies past the end, and nothing is read.
  const FV_VOLUME Volume = {nullptr, 0xFFFFFFFF, 72, 0xFF};
  UINT32 Cursor = 0xFFFFFFF9;
  FV_FILE File;
  BOOLEAN End = FALSE;
  FV_REFUSAL Refusal = {};
  EXPECT_TRUE(FvNextFile(&Volume, &Cursor, &File, &End, &Refusal));
  EXPECT_TRUE(End);
  EXPECT_EQ(Cursor, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace VolumeTests
