// A damaged volume or PEIM file is refused with what is wrong, and nothing is dispatched from it: a
// table of images, each with one fault. Where a fault would first break a checksum, the checksum is
// made right again, so that the check named is the one that must catch it.
#include "VolumeFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace VolumeTests {
namespace {

using FfsImage::FixFileChecksums;
using FfsImage::FixVolumeChecksum;

// Two PEIMs that would both be dispatched: Alpha at 0x48, Beta behind it. In each: the header (24
// bytes), the expression "TRUE END" (a 6-byte section), 2 pad bytes, the TE section from offset 32.
constexpr uint32_t Alpha = 0x48;
constexpr uint32_t TeSection = 32;

// Both expressions are just TRUE, so neither PEIM waits for a PPI. What is missing from the events
// of a run is therefore missing because of the fault.
Bytes TwoPeims() { return VolumeOf({Peim("Alpha", "TRUE END"), Peim("Beta", "TRUE END")}); }

// The offset is worked out from Alpha's size field, not from Beta's own header. It stays right
// after Beta has been damaged, but must not be used once Alpha's size has been changed.
uint32_t Beta(const Bytes &Volume) { return FileOffset(Volume, 1); }

// Size fields of file and section headers are three bytes, lowest first: 0x400 is stored as 00 04
// 00. Bits above the 24th are dropped.
void Put24(Bytes &Volume, uint32_t At, uint32_t Value) {
  Volume[At] = static_cast<uint8_t>(Value);
  Volume[At + 1] = static_cast<uint8_t>(Value >> 8);
  Volume[At + 2] = static_cast<uint8_t>(Value >> 16);
}

// Damage changes a good volume in place. Refusal is then called with the damaged volume, because
// Beta's offset and the start of the free space depend on how the volume was built.
struct FAULT {
  const char *Name;
  std::function<void(Bytes &)> Damage;
  // The volume refused whole (nothing found), or only the file: then the other PEIM still runs.
  bool WholeVolume;
  std::function<std::string(const Bytes &)> Refusal;
};

// With an empty Reason this gives the bare prefix, such as "0x48: ", which the test uses to
// recognise a refusal of Alpha. The longest prefix, "0xFFFFFFFF: ", takes 13 bytes with its
// terminator and fits Text.
std::string At(uint32_t Offset, const char *Reason) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%X: ", Offset);
  return Text + std::string(Reason);
}

const FAULT Faults[] = {
    {"VolumeChecksum", [](Bytes &V) { V[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 0x01; }, true,
     [](const Bytes &) { return At(0, "the volume header checksum is wrong"); }},
    {"VolumeSignature",
     [](Bytes &V) {
       V[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)] = 'F';
       FixVolumeChecksum(V);
     },
     true, [](const Bytes &) { return At(0, "no volume signature \"_FVH\""); }},
    {"FileSystem",
     [](Bytes &V) {
       V[offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid)] ^= 0x10;
       FixVolumeChecksum(V);
     },
     true, [](const Bytes &) { return At(0, "the volume's file system is not FFS2 (or FFS3)"); }},
    {"BlockMapShort",
     [](Bytes &V) {
       V[offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap)] -= 1;
       FixVolumeChecksum(V);
     },
     true, [](const Bytes &) { return At(0, "the block map does not cover the volume"); }},
    {"FileHeaderChecksum", [](Bytes &V) { V[Alpha + offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] ^= 0x01; }, true,
     [](const Bytes &) { return At(Alpha, "its header checksum is wrong"); }},
    {"FileTypeChangedUnderItsChecksum", [](Bytes &V) { V[Alpha + offsetof(EFI_FFS_FILE_HEADER, Type)] = 0x07; },
     true, [](const Bytes &) { return At(Alpha, "its header checksum is wrong"); }},
    {"FileChecksum", [](Bytes &V) { V[Alpha + TeSection + 10] ^= 0x01; }, false,
     [](const Bytes &) { return At(Alpha, "its file checksum is wrong"); }},
    // Alpha's attributes now ask for 4 KiB data alignment; its data stays at 0x60.
    {"DataOffItsAlignment",
     [](Bytes &V) {
       V[Alpha + offsetof(EFI_FFS_FILE_HEADER, Attributes)] |= 5 << 3;
       FixFileChecksums(V, Alpha);
     },
     false,
     [](const Bytes &) { return At(Alpha, "its data does not begin on the boundary that its data alignment attribute asks"); }},
    {"SizePastTheVolume",
     [](Bytes &V) {
       const uint32_t Offset = Beta(V);
       Put24(V, Offset + offsetof(EFI_FFS_FILE_HEADER, Size), static_cast<uint32_t>(V.size() - Offset + 8));
       FixFileChecksums(V, Offset);
     },
     true, [](const Bytes &V) { return At(Beta(V), "its size reaches past the end of the volume"); }},
    {"SizeBelowItsHeader",
     [](Bytes &V) {
       Put24(V, Alpha + offsetof(EFI_FFS_FILE_HEADER, Size), 16);
       FixFileChecksums(V, Alpha);
     },
     true, [](const Bytes &) { return At(Alpha, "its size is smaller than its header"); }},
    // Data valid over a header that was never marked valid (stored inverted: 0xFA is 0x05).
    {"StateDataValidWithoutValidHeader", [](Bytes &V) { V[Alpha + offsetof(EFI_FFS_FILE_HEADER, State)] = 0xFA; },
     true, [](const Bytes &) { return At(Alpha, "its state bits are not those of a written file"); }},
    {"StateHeaderInvalid", [](Bytes &V) { V[Alpha + offsetof(EFI_FFS_FILE_HEADER, State)] = 0xD8; }, true,
     [](const Bytes &) { return At(Alpha, "its state bits are not those of a written file"); }},
    {"StateUndefinedBit", [](Bytes &V) { V[Alpha + offsetof(EFI_FFS_FILE_HEADER, State)] = 0x78; }, true,
     [](const Bytes &) { return At(Alpha, "its state bits are not those of a written file"); }},
    // Beta's "TRUE END" becomes "TRUE AND".
    {"MalformedDependencyExpression",
     [](Bytes &V) {
       const uint32_t Offset = Beta(V);
       V[Offset + 24 + 4 + 1] = EFI_DEP_AND;
       FixFileChecksums(V, Offset);
     },
     false,
     [](const Bytes &V) { return At(Beta(V), "its dependency expression has an operator without its operands"); }},
    {"PeimWithoutTeSection",
     [](Bytes &V) {
       V[Alpha + TeSection + offsetof(EFI_COMMON_SECTION_HEADER, Type)] = EFI_SECTION_RAW;
       FixFileChecksums(V, Alpha);
     },
     false, [](const Bytes &) { return At(Alpha, "a PEIM without a TE section"); }},
    {"SectionPastItsFile",
     [](Bytes &V) {
       Put24(V, Alpha + TeSection, 0x400);
       FixFileChecksums(V, Alpha);
     },
     false, [](const Bytes &) { return At(Alpha, "a section reaches past the end of its file"); }},
    {"NotErasedFreeSpace", [](Bytes &V) { V[V.size() - 3] = 0x7F; }, true,
     [](const Bytes &V) {
       uint32_t Free = Beta(V) + FvSize24(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(V.data() + Beta(V))->Size);
       return At((Free + 7) & ~7u, "the free space holds bytes that are not erased");
     }},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of FAULT. Failures
// then show the fault's name instead of the raw bytes of the struct.
void PrintTo(const FAULT &Fault, std::ostream *Out) { *Out << Fault.Name; }

class Refusal : public ::testing::TestWithParam<FAULT> {};

TEST_P(Refusal, IsReportedAndNothingIsDispatchedFromIt) {
  const FAULT &Fault = GetParam();
  Bytes Volume = TwoPeims();
  Fault.Damage(Volume);
  // Declared after Volume and so destroyed before it: the dispatcher reads the volume where it
  // lies.
  Dispatch Run;
  // A refused file does not make the volume fail: Add gives false only when the whole volume is
  // refused.
  EXPECT_EQ(Run.Add(Volume), !Fault.WholeVolume);
  Run.Run();
  EXPECT_EQ(Run.Finish(), 0u);
  const std::string Refused = (Fault.WholeVolume ? "refused volume " : "refused file ") + Fault.Refusal(Volume);
  if (Fault.WholeVolume) {
    // The refusal must be the only event. In SizePastTheVolume Alpha is good and lies before the
    // fault, yet not even "found Alpha" may appear.
    EXPECT_EQ(Run.Events, std::vector<std::string>{Refused});
    EXPECT_TRUE(Run.Loaded.empty());
  } else {
    // rfind from position 0 asks whether the refusal starts with Alpha's offset.
    const bool AlphaDamaged = Fault.Refusal(Volume).rfind(At(Alpha, ""), 0) == 0;
    const std::string Other = AlphaDamaged ? "Beta" : "Alpha";
    // Finding and refusing follow the order of the files and are finished before the first entry,
    // so the refusal stands where the bad file lies.
    const std::vector<std::string> Expected =
        AlphaDamaged ? std::vector<std::string>{Refused, "found Beta", "entry of Beta", "dispatched Beta"}
                     : std::vector<std::string>{"found Alpha", Refused, "entry of Alpha", "dispatched Alpha"};
    EXPECT_EQ(Run.Events, Expected);
    EXPECT_EQ(Run.Loaded, std::vector<std::string>{Other});
  }
}

INSTANTIATE_TEST_SUITE_P(DamagedImages, Refusal, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<FAULT> &Info) { return std::string(Info.param.Name); });

// The control for the table: it shows that the volume is good before it is damaged, so each
// refusal comes from its fault.
TEST(Refusal, TheUndamagedVolumeDispatchesBoth) {
  Dispatch Run;
  EXPECT_TRUE(Run.Add(TwoPeims()));
  Run.Run();
  EXPECT_EQ(Run.Events, (std::vector<std::string>{"found Alpha", "found Beta", "entry of Alpha", "dispatched Alpha",
                                                  "entry of Beta", "dispatched Beta"}));
}

TEST(Refusal, AVolumeLongerThanTheMemoryItLiesIn) {
  const Bytes Volume = TwoPeims();
  Dispatch Run;
  // Calls the dispatcher directly, since Add would pass the full size. The header still states a
  // length eight bytes greater than the memory given.
  EXPECT_FALSE(PeiDispatcherAddVolume(&Run.Dispatcher, Volume.data(), static_cast<UINTN>(Volume.size() - 8)));
  EXPECT_EQ(Run.Events, std::vector<std::string>{"refused volume 0x0: the volume's length reaches past the memory it lies in"});
}

TEST(Refusal, MemoryShorterThanAVolumeHeaderIsNotRead) {
  const Bytes Volume = TwoPeims();
  Dispatch Run;
  // 40 bytes end inside the volume header. A null address must give the same refusal, even with a
  // plausible size.
  EXPECT_FALSE(PeiDispatcherAddVolume(&Run.Dispatcher, Volume.data(), 40));
  EXPECT_FALSE(PeiDispatcherAddVolume(&Run.Dispatcher, nullptr, 0x4000));
  EXPECT_EQ(Run.Events, std::vector<std::string>(2, "refused volume 0x0: the volume is shorter than a volume header"));
}

TEST(Refusal, AFailedLoadIsReportedAndNotRetried) {
  Dispatch Run;
  Run.LoadRefusals["Alpha"] = "not a valid IA32 TE image";
  EXPECT_TRUE(Run.Add(TwoPeims()));
  Run.Run();
  // A new PPI could give the dispatcher a reason to look at its PEIMs again. Alpha must still
  // appear only once in Loaded, which the Load hook fills before it refuses, and Finish must not
  // report it as never dispatched.
  Run.Install(PpiX);
  EXPECT_EQ(Run.Finish(), 0u);
  EXPECT_EQ(Run.Events, (std::vector<std::string>{"found Alpha", "found Beta",
                                                  "load refused Alpha: not a valid IA32 TE image", "entry of Beta",
                                                  "dispatched Beta"}));
  EXPECT_EQ(Run.Loaded, (std::vector<std::string>{"Alpha", "Beta"}));
}

}  // namespace
}  // namespace VolumeTests
