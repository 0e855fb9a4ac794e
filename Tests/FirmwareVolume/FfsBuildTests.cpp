// FfsBuild as the build runs it: good files and volumes, and bad arguments and inputs refused with a
// message and exit status 1, the output then neither created nor changed.
#include "VolumeFixture.h"

#include "ShellCommand.h"

#include <ByteAccess.h>

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace VolumeTests {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a missing output shows up as a difference in the
// comparisons below.
Bytes ReadFile(const fs::path &Path) {
  std::ifstream Input(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &Path, const Bytes &Data) {
  std::ofstream Output(Path, std::ios::binary | std::ios::trunc);
  Output.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

struct RUN_RESULT {
  // The program's exit status, or -1 when it did not end by a normal exit, for example through a
  // signal.
  int ExitStatus;
  std::string Messages;
};

class FfsBuildProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and Work is
    // taken from it after the call.
    std::string Template = (fs::temp_directory_path() / "FfsBuildTests.XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Work = Template;
    Te = Work / "Module.te";
    WriteFile(Te, FakeTe());
    Output = Work / "out.bin";
  }
  void TearDown() override { fs::remove_all(Work); }

  RUN_RESULT Run(const std::string &Arguments) {
    const SHELL_OUTPUT Errors = RunShell(std::string("'") + FFS_BUILD_PROGRAM + "' " + Arguments + " 2>&1 >/dev/null");
    return {Errors.Status, Errors.Text};
  }

  // The command passes through the shell, where the quotes keep a path with spaces in one
  // argument.
  std::string Q(const fs::path &Path) { return "'" + Path.string() + "'"; }

  // Refused with Message; an output that was there stays as it was, and nothing else is left behind.
  void ExpectRefused(const std::string &Arguments, const std::string &Message, int Status = 1) {
    WriteFile(Output, {1, 2, 3});
    // Counted after Output is written, so it is part of both counts and a temporary file left by
    // the program makes the second one larger.
    const auto Before = std::distance(fs::directory_iterator(Work), fs::directory_iterator());
    const RUN_RESULT Result = Run(Arguments + " -o " + Q(Output));
    EXPECT_EQ(Result.ExitStatus, Status) << Arguments;
    // The first line of the messages is compared, so more lines may follow it; without a line
    // break the whole text is taken.
    EXPECT_EQ(Result.Messages.substr(0, Result.Messages.find('\n')), "FfsBuild: " + Message) << Arguments;
    EXPECT_EQ(ReadFile(Output), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Work), fs::directory_iterator()), Before);
  }

  fs::path Work, Te, Output;
};

// This must be the name that Peim gives to "Alpha", because the outputs are compared with Peim's
// files byte for byte.
constexpr const char *Name = "--name 7E570000-2B2B-4C4C-8D8D-416C70686100";

TEST_F(FfsBuildProgram, MakesThePeimFileTheTestsMake) {
  const RUN_RESULT Result = Run(std::string("file ") + Name + " --te " + Q(Te) +
                                " --depex 'TRUE END' --ui Alpha --version 1.0 -o " + Q(Output));
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  // Comparing whole files covers the header, both checksums, the section order and the padding at
  // once.
  EXPECT_EQ(ReadFile(Output), Peim("Alpha", "TRUE END"));
}

// The program fills in TRUE END when --depex is absent, so the result equals the file of the test
// above and does not lack an expression section.
TEST_F(FfsBuildProgram, APeimWithoutAnExpressionGetsTrueEnd) {
  ASSERT_EQ(Run(std::string("file ") + Name + " --te " + Q(Te) + " --ui Alpha --version 1.0 -o " + Q(Output)).ExitStatus, 0);
  EXPECT_EQ(ReadFile(Output), Peim("Alpha", "TRUE END"));
}

TEST_F(FfsBuildProgram, MakesAVolumeOfFiles) {
  const fs::path First = Work / "a.ffs", Second = Work / "b.ffs";
  WriteFile(First, Peim("Alpha", "TRUE END"));
  WriteFile(Second, Peim("Beta", "PUSH " + Text(PpiX) + " END"));
  // One size is given with a K suffix and the other in hexadecimal, so both spellings are tried.
  // The result has to match the size and block size VolumeOf uses by default.
  const RUN_RESULT Result = Run("volume --size 16K --block-size 0x1000 -o " + Q(Output) + " " + Q(First) + " " + Q(Second));
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  EXPECT_EQ(ReadFile(Output), VolumeOf({Peim("Alpha", "TRUE END"), Peim("Beta", "PUSH " + Text(PpiX) + " END")}));
}

TEST_F(FfsBuildProgram, PlacesTheVolumeTopFileAtTheEnd) {
  const fs::path Code = Work / "reset.bin", Top = Work / "top.ffs", Module = Work / "m.ffs";
  // A last byte unlike the rest makes the comparison at the volume's end fail if the code lands
  // one byte off.
  Bytes Reset(40, 0x90);
  Reset.back() = 0xF4;
  WriteFile(Code, Reset);
  ASSERT_EQ(Run("file --name 1BA0062E-C779-4582-8566-336AE8F78F09 --type raw --raw " + Q(Code) + " -o " + Q(Top)).ExitStatus, 0);
  WriteFile(Module, Peim("Alpha", "TRUE END"));
  // The top file is named first on the command line and must still end up last, behind the module.
  const RUN_RESULT Result = Run("volume --size 0x2000 -o " + Q(Output) + " " + Q(Top) + " " + Q(Module));
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  const Bytes Volume = ReadFile(Output);
  ASSERT_EQ(Volume.size(), 0x2000u);
  EXPECT_TRUE(std::equal(Reset.begin(), Reset.end(), Volume.end() - Reset.size()));
  Dispatch Dispatched;
  ASSERT_TRUE(Dispatched.Add(Volume));
  Dispatched.Run();
  char Pad[64], TopFile[64];
  // In the finished volume index 0 is the module, index 1 the pad file and index 2 the top file.
  // The pad file fills the gap, so that a walk from file to file reaches the top file instead of
  // ending at free space.
  const uint32_t PadOffset = FileOffset(Volume, 1);
  std::snprintf(Pad, sizeof(Pad), "0x%X", PadOffset);
  // The top file takes 24 bytes of header and 40 of code, 64 in all, so it starts at 0x2000 - 64 =
  // 0x1FC0. The pad file adds no event, while the top file is reported as skipped.
  std::snprintf(TopFile, sizeof(TopFile), "skipped 0x%X: not a PEIM", 0x2000u - 64u);
  EXPECT_EQ(Dispatched.Events, (std::vector<std::string>{"found Alpha", TopFile, "entry of Alpha", "dispatched Alpha"}));
  EXPECT_EQ(Volume[PadOffset + offsetof(EFI_FFS_FILE_HEADER, Type)], EFI_FV_FILETYPE_FFS_PAD) << Pad;
}

// The data of a file that asks for an alignment begins on that boundary, a pad file filling the gap
// before it; the volume says the largest alignment of its files and walks as the dispatcher reads it.
TEST_F(FfsBuildProgram, PlacesEachFileWhereItsDataHasTheAlignmentItAsks) {
  const struct {
    const char *Align;
    uint32_t Alignment;
    uint32_t VolumeAlignmentBits;  // log2, in the volume's attributes
  } Cases[] = {{"16", 16, 4}, {"64", 128, 7}, {"4K", 4096, 12}, {"0x8000", 32768, 15}, {"64K", 65536, 16},
               {"128K", 131072, 17}};
  const fs::path First = Work / "a.ffs", Aligned = Work / "b.ffs";
  WriteFile(First, Peim("Alpha", "TRUE END"));
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Align);
    ASSERT_EQ(Run(std::string("file --name 7E570000-2B2B-4C4C-8D8D-426574610000 --te ") + Q(Te) +
                  " --ui Beta --align " + Case.Align + " -o " + Q(Aligned))
                  .ExitStatus,
              0);
    const RUN_RESULT Result = Run("volume --size 512K -o " + Q(Output) + " " + Q(First) + " " + Q(Aligned));
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
    const Bytes Volume = ReadFile(Output);
    // Behind Alpha: a pad file unless Beta's data is aligned where Alpha ends, then Beta, no further than
    // one alignment and a pad file's header on.
    const uint32_t Free = FileOffset(Volume, 1);
    const bool Padded = Volume[Free + offsetof(EFI_FFS_FILE_HEADER, Type)] == EFI_FV_FILETYPE_FFS_PAD;
    const uint32_t Beta = Padded ? FileOffset(Volume, 2) : Free;
    EXPECT_EQ((Beta + 24) % Case.Alignment, 0u);
    EXPECT_EQ(Padded, (Free + 24) % Case.Alignment != 0);
    EXPECT_LT(Beta, Free + 24 + Case.Alignment);
    EXPECT_EQ(FvFileDataAlignment(Volume[Beta + offsetof(EFI_FFS_FILE_HEADER, Attributes)]), Case.Alignment);
    EXPECT_EQ(Volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) + 2] & 0x1F, Case.VolumeAlignmentBits);
    Dispatch Dispatched;
    ASSERT_TRUE(Dispatched.Add(Volume));
    Dispatched.Run();
    EXPECT_EQ(Dispatched.Events, (std::vector<std::string>{"found Alpha", "found Beta", "entry of Alpha",
                                                           "dispatched Alpha", "entry of Beta", "dispatched Beta"}));
  }
}

TEST_F(FfsBuildProgram, AFileAskingForAlignmentAloneIsAligned) {
  // A file whose attributes ask for 4 KiB data alignment: the first place, 0x48, would leave its data at
  // 0x60, so it goes to 0xFE8, a pad file before it.
  Bytes File = Peim("Alpha", "TRUE END");
  File[offsetof(EFI_FFS_FILE_HEADER, Attributes)] |= 5 << 3;
  FfsImage::FixFileChecksums(File, 0);
  const fs::path Aligned = Work / "a.ffs";
  WriteFile(Aligned, File);
  const RUN_RESULT Result = Run("volume --size 16K -o " + Q(Output) + " " + Q(Aligned));
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  const Bytes Volume = ReadFile(Output);
  EXPECT_EQ(Volume[0x48 + offsetof(EFI_FFS_FILE_HEADER, Type)], EFI_FV_FILETYPE_FFS_PAD);
  EXPECT_EQ(FileOffset(Volume, 1), 0xFE8u);
  EXPECT_TRUE(std::equal(File.begin(), File.end(), Volume.begin() + 0xFE8));
}

TEST_F(FfsBuildProgram, RefusesWhatCannotBeAligned) {
  const fs::path Aligned = Work / "b.ffs", Top = Work / "top.ffs", Code = Work / "code.bin";
  ASSERT_EQ(Run(std::string("file ") + Name + " --te " + Q(Te) + " --align 32K -o " + Q(Aligned)).ExitStatus, 0);
  ExpectRefused("volume --size 16K " + Q(Aligned),
                "the files do not fit in a volume of 0x4000 bytes (with the pad file that aligns the data of the "
                "file at volume offset 0x48 to 0x8000 bytes)");
  WriteFile(Code, Bytes(40, 0x90));
  ASSERT_EQ(Run("file --name 1BA0062E-C779-4582-8566-336AE8F78F09 --type raw --raw " + Q(Code) + " --align 128 -o " +
                Q(Top)).ExitStatus, 0);
  ExpectRefused("volume --size 8K " + Q(Top),
                "the volume top file ends at the volume's end, where its data cannot begin on the 0x80-byte "
                "boundary that it asks");
  ExpectRefused(std::string("file ") + Name + " --te " + Q(Te) + " --align 48",
                "--align 48: not a power of two from 1 byte to 16 MiB");
  ExpectRefused(std::string("file ") + Name + " --te " + Q(Te) + " --align 32M",
                "--align 32M: not a power of two from 1 byte to 16 MiB");
}

// A volume top file begins on a file boundary and ends at the volume's end, so its size is a multiple of 8:
// the tool makes no other, and a volume given one says so.
TEST_F(FfsBuildProgram, RefusesATopFileOfASizeNoVolumeCanEndWith) {
  const fs::path Code = Work / "code.bin", Top = Work / "top.ffs", Odd = Work / "odd.ffs";
  WriteFile(Code, Bytes(41, 0x90));
  ExpectRefused("file --name 1BA0062E-C779-4582-8566-336AE8F78F09 --type raw --raw " + Q(Code),
                "the volume top file's size is not a multiple of 8, so it cannot both start on a file boundary and "
                "end at the volume's end");
  WriteFile(Code, Bytes(40, 0x90));
  for (const char *Align : {"", " --align 16M"}) {
    ASSERT_EQ(Run("file --name 1BA0062E-C779-4582-8566-336AE8F78F09 --type raw --raw " + Q(Code) + Align + " -o " +
                  Q(Top)).ExitStatus, 0);
    Bytes File = ReadFile(Top);
    File.push_back(0x90);
    File[offsetof(EFI_FFS_FILE_HEADER, Size)] = static_cast<uint8_t>(File.size());
    FfsImage::FixFileChecksums(File, 0);
    WriteFile(Odd, File);
    ExpectRefused("volume --size 64K " + Q(Odd),
                  Odd.string() + ": not a well-formed FFS file: the volume top file's size is not a multiple of 8, so "
                  "it cannot both start on a file boundary and end at the volume's end");
  }
}

// The module's TE image placed to run in place: its PEIM file asks for 16-byte data alignment, a raw
// section before the TE section puts the image's base on a 16-byte boundary, and the volume given its
// address rebases the image for there.
class FfsBuildInPlace : public FfsBuildProgram {
 protected:
  void SetUp() override {
    FfsBuildProgram::SetUp();
    Original = ReadFile(CORVALE_TE);
    ASSERT_GT(Original.size(), 0x200u);
    Module = Work / "m.ffs";
  }
  // The PEIM file of Te, aligned for running in place (or as Align says).
  RUN_RESULT MakeFile(const Bytes &Te, const std::string &Align = " --align 8") {
    WriteFile(Work / "in.te", Te);
    return Run(std::string("file ") + Name + " --te " + Q(Work / "in.te") + " --ui Alpha" + Align + " -o " + Q(Module));
  }
  uint32_t Read32(const Bytes &From, size_t At) { return ByteAccess::Read32(From.data() + At); }
  Bytes Original;
  fs::path Module;
};

TEST_F(FfsBuildInPlace, RebasesTheTeImageForWhereItLiesWithItsSectionsAligned) {
  constexpr uint32_t VolumeBase = 0xFFFC0000;
  ASSERT_EQ(MakeFile(Original).ExitStatus, 0);
  const RUN_RESULT Result = Run("volume --size 0x10000 --base 0xFFFC0000 -o " + Q(Output) + " " + Q(Module));
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  const Bytes Volume = ReadFile(Output);
  Dispatch Dispatched;
  ASSERT_TRUE(Dispatched.Add(Volume));
  const PEI_PEIM &Peim = Dispatched.Dispatcher.Peims[0];
  ASSERT_EQ(Peim.TeLength, Original.size());
  const size_t At = static_cast<size_t>(Peim.Te - Volume.data());
  const Bytes Te(Volume.begin() + At, Volume.begin() + At + Original.size());
  const uint32_t Strip = ByteAccess::Read16(Original.data() + 6) - 40;
  const uint32_t Base = VolumeBase + static_cast<uint32_t>(At) - Strip;
  EXPECT_EQ(Base % 16, 0u);
  EXPECT_EQ(Read32(Te, 16), Base);
  EXPECT_EQ(Read32(Te, 20), 0u);
  EXPECT_EQ(Read32(Original, 16), 0u);  // linked for 0: every relocated word moves by Base
  // Every fix-up that the relocation blocks name moved by Base; every other byte is as it was.
  std::vector<bool> FixedUp(Te.size(), false);
  const uint32_t Relocations = Read32(Original, 24) - Strip, RelocationsSize = Read32(Original, 28);
  for (uint32_t Block = Relocations; Block < Relocations + RelocationsSize; Block += Read32(Original, Block + 4)) {
    for (uint32_t Entry = Block + 8; Entry < Block + Read32(Original, Block + 4); Entry += 2) {
      const uint16_t Value = ByteAccess::Read16(Original.data() + Entry);
      if (Value >> 12 == 3) {
        const uint32_t Target = Read32(Original, Block) + (Value & 0xFFF) - Strip;
        EXPECT_EQ(Read32(Te, Target), Read32(Original, Target) + Base) << Target;
        std::fill(FixedUp.begin() + Target, FixedUp.begin() + Target + 4, true);
      }
    }
  }
  for (size_t Index = 24; Index < Te.size(); Index++) {
    if (!FixedUp[Index]) {
      EXPECT_EQ(Te[Index], Original[Index]) << Index;
    }
  }
}

TEST_F(FfsBuildInPlace, RefusesWhatCannotRunWhereItWouldLie) {
  ASSERT_EQ(MakeFile(Original).ExitStatus, 0);
  ExpectRefused("volume --size 0x10000 --base 0xFFFC0008 " + Q(Module),
                "the base address 0xFFFC0008 is not on the volume's 0x10-byte alignment");
  ExpectRefused("volume --size 0x20000 --base 0xFFFF0000 " + Q(Module),
                "a volume of 0x20000 bytes at 0xFFFF0000 reaches past 4 GiB");
  ExpectRefused("volume --size 0x10000 --base 0 " + Q(Module),
                "the PEIM at volume offset 0x48: the TE image would have its base below address 0 with its header "
                "at 0x78");
  const uint32_t Strip = ByteAccess::Read16(Original.data() + 6) - 40;
  Bytes NoRelocations = Original;
  std::fill(NoRelocations.begin() + 24, NoRelocations.begin() + 32, 0);
  ASSERT_EQ(MakeFile(NoRelocations).ExitStatus, 0);
  ExpectRefused("volume --size 0x10000 --base 0xFFFC0000 " + Q(Module),
                "the PEIM at volume offset 0x48: the TE image has no base relocations, so it cannot move from its "
                "ImageBase 0x0 to 0xFFFBFF30");
  Bytes OtherRelocation = Original;
  OtherRelocation[Read32(Original, 24) - Strip + 9] = 0xA3;  // the first entry becomes a 64-bit one
  ASSERT_EQ(MakeFile(OtherRelocation).ExitStatus, 0);
  ExpectRefused("volume --size 0x10000 --base 0xFFFC0000 " + Q(Module),
                "the PEIM at volume offset 0x48: the TE image cannot be rebased: a base relocation has a type other "
                "than HIGHLOW");
  // The directory's last block in the .reloc section's padding, past its VirtualSize: a loader would read
  // zeros there, not the file's entries.
  Bytes CutRelocations = Original;
  const uint32_t RelocSection = 40 + 40 * (Original[4] - 1u);
  ASSERT_EQ(std::string(reinterpret_cast<const char *>(&Original[RelocSection])), ".reloc");
  ByteAccess::Write32(CutRelocations.data() + RelocSection + 8, Read32(Original, RelocSection + 8) - 16);
  ASSERT_EQ(MakeFile(CutRelocations).ExitStatus, 0);
  ExpectRefused("volume --size 0x10000 --base 0xFFFC0000 " + Q(Module),
                "the PEIM at volume offset 0x48: the TE image cannot be rebased: the base relocation directory does "
                "not lie within the bytes that one section takes from the file");
  Bytes Moved = Original;
  ByteAccess::Write32(Moved.data() + 40 + 20, Read32(Original, 40 + 20) + 8);  // the first section's file offset
  ASSERT_EQ(MakeFile(Moved).ExitStatus, 0);
  ExpectRefused("volume --size 0x10000 --base 0xFFFC0000 " + Q(Module),
                "the PEIM at volume offset 0x48: the TE image cannot run where it lies: a section's bytes are not "
                "all in the file at its RVA");
}

// A file made without --align puts the image's base where its sections follow, 4 bytes off their 8-byte
// alignment at 0xFFFC0000: the volume says which file and what to do, and the file made so is accepted.
TEST_F(FfsBuildInPlace, RefusesABaseThatWouldRunATeImageOffItsSectionsAlignment) {
  ASSERT_EQ(MakeFile(Original, "").ExitStatus, 0);
  ExpectRefused("volume --size 0x10000 --base 0xFFFC0000 " + Q(Module),
                Module.string() + ": its TE image would run at base 0xFFFBFF24, off the 8-byte alignment that its "
                "sections need: make the file with FfsBuild file ... --align 8, which puts the TE image's base on "
                "that boundary");
  // Without --base the volume is for a Foundation that loads the image: any place will do.
  EXPECT_EQ(Run("volume --size 0x10000 -o " + Q(Output) + " " + Q(Module)).ExitStatus, 0);
  ASSERT_EQ(MakeFile(Original, " --align 8").ExitStatus, 0);
  const RUN_RESULT Result = Run("volume --size 0x10000 --base 0xFFFC0000 -o " + Q(Output) + " " + Q(Module));
  EXPECT_EQ(Result.ExitStatus, 0) << Result.Messages;
}

// The build's own PEIM file behind files of any size: the volume aligns its data, so its TE image's base
// lies on 16 bytes wherever it goes, and the volume rebased for 0xFFFC0000 is accepted.
TEST_F(FfsBuildInPlace, TheBuildsPeimFileRunsInPlaceWhereverAVolumePutsIt) {
  constexpr uint32_t VolumeBase = 0xFFFC0000;
  const fs::path Before = Work / "before.ffs", Contents = Work / "contents.bin";
  for (const size_t Size : {0, 1, 8, 12, 20, 100, 1001}) {
    SCOPED_TRACE(Size);
    std::string Files = "'" CORVALE_FFS "'";
    if (Size != 0) {
      WriteFile(Contents, Bytes(Size, 0x42));
      ASSERT_EQ(Run("file --name 7E570000-2B2B-4C4C-8D8D-000000000001 --type raw --raw " + Q(Contents) + " -o " +
                    Q(Before)).ExitStatus, 0);
      Files = Q(Before) + " " + Files;
    }
    const RUN_RESULT Result = Run("volume --size 0x10000 --base 0xFFFC0000 -o " + Q(Output) + " " + Files);
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
    const Bytes Volume = ReadFile(Output);
    Dispatch Dispatched;
    ASSERT_TRUE(Dispatched.Add(Volume));
    const PEI_PEIM &Peim = Dispatched.Dispatcher.Peims[0];
    const uint32_t Base = VolumeBase + static_cast<uint32_t>(Peim.Te - Volume.data()) + 40 - ByteAccess::Read16(Peim.Te + 6);
    EXPECT_EQ(Base % 16, 0u);
    EXPECT_EQ(Read32(Bytes(Peim.Te, Peim.Te + 40), 16), Base);  // rebased for where it lies
  }
}

// Each line of the map against the volume written, as the dispatcher reads it: where each file lies and
// where the module's TE image runs and enters.
TEST_F(FfsBuildInPlace, WritesAMapOfTheVolume) {
  constexpr uint32_t VolumeBase = 0xFFFC0000;
  ASSERT_EQ(MakeFile(Original).ExitStatus, 0);
  const fs::path Code = Work / "reset.bin", Top = Work / "top.ffs", Map = Work / "volume.map";
  WriteFile(Code, Bytes(40, 0x90));
  ASSERT_EQ(Run("file --name 1BA0062E-C779-4582-8566-336AE8F78F09 --type raw --raw " + Q(Code) + " -o " + Q(Top)).ExitStatus, 0);
  const RUN_RESULT Result =
      Run("volume --size 0x10000 --base 0xFFFC0000 --map " + Q(Map) + " -o " + Q(Output) + " " + Q(Module) + " " + Q(Top));
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  const Bytes Volume = ReadFile(Output);
  Dispatch Dispatched;
  ASSERT_TRUE(Dispatched.Add(Volume));
  const PEI_PEIM &Peim = Dispatched.Dispatcher.Peims[0];
  const uint32_t Header = VolumeBase + static_cast<uint32_t>(Peim.Te - Volume.data());
  const uint32_t Base = Header + 40 - ByteAccess::Read16(Peim.Te + 6);
  const uint32_t Entry = Base + ByteAccess::Read32(Peim.Te + 8);
  const uint32_t ModuleAt = static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(Peim.File) - Volume.data());
  const uint32_t ModuleSize = static_cast<uint32_t>(fs::file_size(Module));
  const uint32_t PadAt = (ModuleAt + ModuleSize + 7) & ~7u, TopAt = 0x10000 - 64;
  char Expected[1024];
  std::snprintf(Expected, sizeof(Expected),
                "Volume: 0x00010000 bytes at 0xFFFC0000\n"
                "Offset     Address    Size       Type     Name                                 TE base    Entry point UI name\n"
                "0x%08X 0x%08X 0x%08X PEIM     7E570000-2B2B-4C4C-8D8D-416C70686100 0x%08X 0x%08X  Alpha\n"
                "0x%08X 0x%08X 0x%08X PAD      FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF -          -           -\n"
                "0x%08X 0x%08X 0x00000040 RAW      1BA0062E-C779-4582-8566-336AE8F78F09 -          -           -\n",
                ModuleAt, VolumeBase + ModuleAt, ModuleSize, Base, Entry, PadAt, VolumeBase + PadAt, TopAt - PadAt,
                TopAt, VolumeBase + TopAt);
  const Bytes Written = ReadFile(Map);
  EXPECT_EQ(std::string(Written.begin(), Written.end()), Expected);
}

TEST_F(FfsBuildProgram, PrintsTheMapOfAVolumeWithoutAddressesWhenItHasNoBase) {
  const fs::path First = Work / "a.ffs";
  WriteFile(First, Peim("Alpha", "TRUE END"));
  const std::string Command =
      std::string("'") + FFS_BUILD_PROGRAM + "' volume --size 16K --map - -o " + Q(Output) + " " + Q(First);
  const SHELL_OUTPUT Printed = RunShell(Command);
  EXPECT_EQ(Printed.Status, 0);
  const std::string &Text = Printed.Text;
  char Line[160];
  std::snprintf(Line, sizeof(Line), "0x00000048 -          0x%08X PEIM     7E570000-2B2B-4C4C-8D8D-416C70686100 -          -           Alpha\n",
                static_cast<uint32_t>(Peim("Alpha", "TRUE END").size()));
  EXPECT_EQ(Text, std::string("Volume: 0x00004000 bytes, at no address given (no --base)\n"
                              "Offset     Address    Size       Type     Name                                 TE base    Entry point UI name\n") +
                      Line);
  EXPECT_EQ(ReadFile(Output), VolumeOf({Peim("Alpha", "TRUE END")}));
}

// A volume holds one file of a name (pad files aside, whose names mean nothing): a second one is refused,
// naming both.
TEST_F(FfsBuildProgram, RefusesTwoFilesOfOneName) {
  const fs::path First = Work / "a.ffs", Second = Work / "b.ffs", Other = Work / "c.ffs";
  WriteFile(First, Peim("Alpha", "TRUE END"));
  WriteFile(Second, Peim("Alpha", "FALSE END"));  // another file of Alpha's name
  FfsImage::FILE_LAYOUT Layout;
  Layout.Name = PpiZ;
  Layout.Type = EFI_FV_FILETYPE_RAW;
  Layout.Raw = Bytes(16, 0x11);
  WriteFile(Other, FileOf(Layout));
  const std::string Twice = "named " + Text(*reinterpret_cast<const EFI_GUID *>(Peim("Alpha", "TRUE END").data()));
  ExpectRefused("volume " + Q(First) + " " + Q(Other) + " " + Q(Second),
                Second.string() + ": " + Twice + " like " + First.string() +
                    ", and a volume holds one file of a name: make one of them with another FfsBuild file --name");
  ExpectRefused("volume " + Q(Other) + " " + Q(Other),
                Other.string() + ": named " + Text(PpiZ) + " like " + Other.string() +
                    ", and a volume holds one file of a name: make one of them with another FfsBuild file --name");
  FfsImage::FILE_LAYOUT Pad;
  std::memset(&Pad.Name, 0xFF, sizeof(Pad.Name));
  Pad.Type = EFI_FV_FILETYPE_FFS_PAD;
  Pad.Checksum = false;
  Pad.Raw = Bytes(8, 0xFF);
  WriteFile(Other, FileOf(Pad));
  const RUN_RESULT Result = Run("volume -o " + Q(Output) + " " + Q(Other) + " " + Q(First) + " " + Q(Other));
  EXPECT_EQ(Result.ExitStatus, 0) << Result.Messages;
}

TEST_F(FfsBuildProgram, RefusesBadFileArguments) {
  const std::string TeOption = " --te " + Q(Te);
  ExpectRefused(std::string("file ") + Name, "a PEIM needs its TE image (--te FILE)");
  ExpectRefused("file --name 7E570000-2B2B-4C4C-8D8D" + TeOption,
                "--name 7E570000-2B2B-4C4C-8D8D: not a GUID (8-4-4-4-12 hexadecimal digits)");
  ExpectRefused(std::string("file ") + Name + TeOption + " --depex 'TRUE AND'",
                "--depex: the dependency expression \"TRUE AND\" is malformed: its dependency expression has an "
                "operator without its operands");
  ExpectRefused(std::string("file ") + Name + TeOption + " --depex 'TRUE'",
                "--depex: the dependency expression \"TRUE\" is malformed: its dependency expression has no END");
  ExpectRefused(std::string("file ") + Name + TeOption + " --depex 'PUSH 12 END'",
                "--depex: PUSH must be followed by a GUID (8-4-4-4-12 hexadecimal digits)");
  ExpectRefused(std::string("file ") + Name + TeOption + " --depex 'BEFORE END'",
                "--depex: \"BEFORE\" is not a word of a dependency expression (PUSH GUID, AND, OR, NOT, TRUE, FALSE, END)");
  ExpectRefused(std::string("file ") + Name + " --te " + Q(Work / "missing.te"),
                (Work / "missing.te").string() + ": No such file or directory");
  // 64 bytes of one value are long enough to be read but lack the signature, so the refusal comes
  // from the content and not from a missing file.
  WriteFile(Work / "not.te", Bytes(64, 0x4D));
  ExpectRefused(std::string("file ") + Name + " --te " + Q(Work / "not.te"),
                (Work / "not.te").string() + ": not a TE image (no \"VZ\" signature)");
  ExpectRefused(std::string("file ") + Name + TeOption + " --ui 'Caf\xc3\xa9'", "--ui: \"Caf\xc3\xa9\" is not printable ASCII text");
  // The build number is stored in 16 bits, so 70000 has to be refused and not cut down to 4464.
  ExpectRefused(std::string("file ") + Name + TeOption + " --build-number 70000",
                "--build-number 70000: not a number from 0 to 65535");
  ExpectRefused(std::string("file ") + Name + " --type raw --depex 'TRUE END'", "a raw file has no sections, so no --depex", 2);
  ExpectRefused(std::string("file ") + Name + TeOption + " --bogus", "unknown option --bogus", 2);
}

// Every number of the options by one rule: decimal (a leading zero changes nothing) or 0x hexadecimal,
// no sign, a K or M suffix for sizes and --align only.
TEST_F(FfsBuildProgram, ReadsEveryNumberByOneRule) {
  const std::string File = std::string("file ") + Name + " --te " + Q(Te);
  const std::string NotAlignment = ": not a power of two from 1 byte to 16 MiB";
  for (const char *Align : {"020", "+16", "-16", " 16", "16 ", "0x", "1O", "16k", "0x1G", "0b10000", "1e4", ""}) {
    ExpectRefused(File + " --align '" + Align + "'", std::string("--align ") + Align + NotAlignment);
  }
  for (const char *Number : {"+1", "-1", "0x", "1K", "65536", "0x10000", "1.0"}) {
    ExpectRefused(File + " --build-number '" + Number + "'",
                  std::string("--build-number ") + Number + ": not a number from 0 to 65535");
  }
  const fs::path Module = Work / "m.ffs";
  WriteFile(Module, Peim("Alpha", "TRUE END"));
  for (const char *Size : {"+64K", "0x", "64KK", "4294967296", "0x100000000"}) {
    ExpectRefused(std::string("volume --size '") + Size + "' " + Q(Module),
                  std::string("--size ") + Size + ": not a size below 4 GiB");
  }
  // A leading zero is decimal: 0100000 is a hundred thousand, no multiple of the block size.
  ExpectRefused("volume --size 0100000 " + Q(Module), "the volume size 0x186A0 is not a multiple of the block size 0x1000");
  ExpectRefused("volume --base +0xFFFF0000 " + Q(Module), "--base +0xFFFF0000: not an address below 4 GiB");
  ExpectRefused("volume --base 4M " + Q(Module), "--base 4M: not an address below 4 GiB");
  ExpectRefused(std::string("file --type 0x+6 ") + Name + " --te " + Q(Te),
                "--type 0x+6: not peim, raw, freeform or a file type 0x01 to 0xFF", 2);

  // What each accepted form stores: the alignment asked, the build number written.
  const struct {
    const char *Align;
    uint32_t Alignment;
  } Alignments[] = {{"016", 16}, {"0x010", 16}, {"0X80", 128}, {"0128", 128}, {"01K", 1024}, {"0x1000", 4096}};
  for (const auto &Case : Alignments) {
    ASSERT_EQ(Run(File + " --align " + Case.Align + " -o " + Q(Output)).ExitStatus, 0) << Case.Align;
    EXPECT_EQ(FvFileDataAlignment(ReadFile(Output)[offsetof(EFI_FFS_FILE_HEADER, Attributes)]), Case.Alignment)
        << Case.Align;
  }
  const struct {
    const char *Number;
    uint16_t Stored;
  } BuildNumbers[] = {{"010", 10}, {"0", 0}, {"00", 0}, {"0x0A", 10}, {"65535", 65535}, {"0xFFFF", 65535}};
  for (const auto &Case : BuildNumbers) {
    ASSERT_EQ(Run(File + " --version 1.0 --build-number " + Case.Number + " -o " + Q(Output)).ExitStatus, 0)
        << Case.Number;
    const Bytes Written = ReadFile(Output);
    const Bytes Version = {0x14, static_cast<uint8_t>(Case.Stored), static_cast<uint8_t>(Case.Stored >> 8), '1'};
    EXPECT_NE(std::search(Written.begin(), Written.end(), Version.begin(), Version.end()), Written.end())
        << Case.Number;
  }
  for (const char *Type : {"0x06", "0X06", "0x006"}) {
    ASSERT_EQ(Run(File + " --type " + Type + " -o " + Q(Output)).ExitStatus, 0) << Type;
    EXPECT_EQ(ReadFile(Output)[offsetof(EFI_FFS_FILE_HEADER, Type)], EFI_FV_FILETYPE_PEIM) << Type;
  }
  ASSERT_EQ(Run("volume --size 016K --block-size 04096 -o " + Q(Output) + " " + Q(Module)).ExitStatus, 0);
  EXPECT_EQ(ReadFile(Output), VolumeOf({Peim("Alpha", "TRUE END")}, 0x4000));
}

TEST_F(FfsBuildProgram, RefusesBadVolumeInputs) {
  const fs::path Module = Work / "m.ffs", Junk = Work / "junk.ffs", Damaged = Work / "damaged.ffs";
  WriteFile(Module, Peim("Alpha", "TRUE END"));
  // The header's 24-bit size field reads 0x333333 from these bytes, the 3355443 of the expected
  // message, against the 100 bytes present.
  WriteFile(Junk, Bytes(100, 0x33));
  Bytes File = Peim("Alpha", "TRUE END");
  // Byte 40 lies in the TE data, which starts at 36, so the header checksum still holds and the
  // file checksum is the one that fails. The message gives offset 0x48, the place of the first
  // file in a volume.
  File[40] ^= 1;
  WriteFile(Damaged, File);
  ExpectRefused("volume " + Q(Junk), Junk.string() + ": not a well-formed FFS file: its header gives a size of 3355443 bytes, the file holds 100");
  ExpectRefused("volume " + Q(Damaged), Damaged.string() + ": not a well-formed FFS file: the file at volume offset 0x48 is damaged: its file checksum is wrong");
  // 0x1000 is 4096 and 0x300 is 768; five blocks make 3840 and leave 256 over.
  ExpectRefused("volume --size 0x1000 --block-size 0x300 " + Q(Module),
                "the volume size 0x1000 is not a multiple of the block size 0x300");
  // Size and block size agree here, so the next check is reached: the 72-byte volume header leaves
  // 56 bytes, too few for the PEIM.
  ExpectRefused("volume --size 128 --block-size 128 " + Q(Module), "the files do not fit in a volume of 0x80 bytes");
  ExpectRefused("volume --size 5G " + Q(Module), "--size 5G: not a size below 4 GiB");
  ExpectRefused("volume", "volume needs at least one FFS file", 2);
}

// Every size below 4 GiB is a size the options accept; one the tool cannot hold in memory is refused like
// any other bad input, with its message, exit status 1 and nothing written.
TEST_F(FfsBuildProgram, RefusesAVolumeTooLargeToHoldInMemory) {
  const fs::path Module = Work / "m.ffs";
  WriteFile(Module, Peim("Alpha", "TRUE END"));
  for (const char *Size : {"0x80000000", "0xFFFFF000", "2048M"}) {
    const std::string Hex = std::string(Size) == "2048M" ? "0x80000000" : Size;
    ExpectRefused(std::string("volume --size ") + Size + " " + Q(Module),
                  "the volume size " + Hex + " is more than this tool can hold in memory");
  }
}

TEST_F(FfsBuildProgram, HelpDescribesBothModes) {
  const std::string Command = std::string("'") + FFS_BUILD_PROGRAM + "' --help";
  const SHELL_OUTPUT Printed = RunShell(Command);
  EXPECT_EQ(Printed.Status, 0);
  const std::string &Text = Printed.Text;
  EXPECT_NE(Text.find("FfsBuild file --name GUID"), std::string::npos);
  EXPECT_NE(Text.find("FfsBuild volume"), std::string::npos);
}

}  // namespace
}  // namespace VolumeTests
