// TeConvert as the build runs it: a program given INPUT.efi and OUTPUT.te. A good image becomes a TE image
// field by field; every malformed one is refused with its message and exit status 1, and the output is
// then neither created nor changed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Pe32Builder.h"

namespace {

namespace fs = std::filesystem;
using namespace Pe32Builder;

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const fs::path &Path) {
  std::ifstream Input(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &Path, const std::vector<uint8_t> &Data) {
  std::ofstream Output(Path, std::ios::binary | std::ios::trunc);
  Output.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// The order of the names is whatever the directory iterator yields, which does not matter while
// the tests expect one name at most.
std::vector<std::string> Listing(const fs::path &Directory) {
  std::vector<std::string> Names;
  for (const auto &Entry : fs::directory_iterator(Directory)) {
    Names.push_back(Entry.path().filename().string());
  }
  return Names;
}

// ExitStatus is -1 when the command did not end by a normal exit; Messages holds standard error
// only.
struct RUN_RESULT {
  int ExitStatus;
  std::string Messages;
};

// Gives each test a new working directory, with the input file and the captured messages in mWork
// and the output in a subdirectory of its own. Tests can therefore run side by side, and a listing
// of the output directory shows exactly what the program left there, including a forgotten
// temporary file.
class TeConvertProgram : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "TeConvertTests.XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own buffer,
    // and Template holds the real path only after this call.
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    mWork = Template;
    mOutputDirectory = mWork / "out";
    fs::create_directories(mOutputDirectory);
    mInput = mWork / "Input.efi";
    mOutput = mOutputDirectory / "Output.te";
  }

  // Runs after a failed test as well, so the next run does not find old directories.
  void TearDown() override { fs::remove_all(mWork); }

  // Arguments go to the shell unchanged, so callers put each path in single quotes, which keeps
  // spaces in a path from splitting it. A path must not contain a single quote itself.
  RUN_RESULT Run(const std::string &Arguments) {
    fs::path Messages = mWork / "stderr.txt";
    std::string Command = std::string("'") + TE_CONVERT_PROGRAM + "' " + Arguments + " 2>'" + Messages.string() + "'";
    int Status = std::system(Command.c_str());
    std::vector<uint8_t> Text = ReadFile(Messages);
    // A program killed by a signal shows up as -1, or as the shell's status of 128 plus the signal
    // number, so a crash cannot pass for the expected 0, 1 or 2.
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, std::string(Text.begin(), Text.end())};
  }

  // Writes the image as the input file first, then converts it to mOutput; whatever mOutput held
  // before the call is left for the program to deal with.
  RUN_RESULT Convert(const std::vector<uint8_t> &Image) {
    WriteFile(mInput, Image);
    return Run("'" + mInput.string() + "' '" + mOutput.string() + "'");
  }

  fs::path mWork, mOutputDirectory, mInput, mOutput;
};

TEST_F(TeConvertProgram, ConvertsAGoodImageFieldByField) {
  std::vector<uint8_t> Pe = Build();
  RUN_RESULT Result = Convert(Pe);
  // The messages are attached because the exit status alone does not tell which check refused the
  // image.
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  EXPECT_EQ(Result.Messages, "");
  EXPECT_EQ(Listing(mOutputDirectory), std::vector<std::string>{"Output.te"});

  std::vector<uint8_t> Te = ReadFile(mOutput);
  // The 40-byte TE header replaces the 0x138 bytes before the section table: 40 + 544 - 312 = 272.
  // The size has to be asserted before the plain indexing below, which has no bounds check.
  ASSERT_EQ(Te.size(), 40 + FILE_SIZE - SECTION_TABLE_OFFSET);
  EXPECT_EQ(Te[0], 'V');
  EXPECT_EQ(Te[1], 'Z');
  EXPECT_EQ(Get16(Te, 2), 0x014C);                 // Machine
  EXPECT_EQ(Te[4], SECTION_COUNT);                 // NumberOfSections
  EXPECT_EQ(Te[5], SUBSYSTEM);                     // Subsystem
  // A loader needs this value to find things, as RVAs still count from the start of the PE image:
  // .text at 0x1C0 lies at 448 - 312 + 40 = 176 in the TE file.
  EXPECT_EQ(Get16(Te, 6), SECTION_TABLE_OFFSET);   // StrippedSize
  EXPECT_EQ(Get32(Te, 8), ENTRY_POINT);            // AddressOfEntryPoint
  EXPECT_EQ(Get32(Te, 12), TEXT_RVA);              // BaseOfCode
  // PE32 stores a 32-bit base but the TE header has 64 bits for it, hence the wider read.
  EXPECT_EQ(Get64(Te, 16), uint64_t{IMAGE_BASE});  // ImageBase, high half zero
  EXPECT_EQ(Get32(Te, 24), RELOC_RVA);             // base relocation directory
  EXPECT_EQ(Get32(Te, 28), RELOC_SIZE);
  EXPECT_EQ(Get32(Te, 32), 0u);  // debug directory: none
  EXPECT_EQ(Get32(Te, 36), 0u);
  // The section table and all that follows must be copied unchanged, 232 bytes here. The length
  // comes from Te alone, so the size assertion above also keeps the comparison inside Pe.
  EXPECT_TRUE(std::equal(Te.begin() + 40, Te.end(), Pe.begin() + SECTION_TABLE_OFFSET));
}

TEST_F(TeConvertProgram, ReplacesAnOlderOutputWhole) {
  // The old file is longer than the 272 bytes of the new one, so writing over it without
  // truncation would leave 0xEE bytes at the end and fail the size check.
  WriteFile(mOutput, std::vector<uint8_t>(4096, 0xEE));
  std::vector<uint8_t> Pe = Build();
  RUN_RESULT Result = Convert(Pe);
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  std::vector<uint8_t> Te = ReadFile(mOutput);
  EXPECT_EQ(Te.size(), 40 + FILE_SIZE - SECTION_TABLE_OFFSET);
  EXPECT_EQ(Listing(mOutputDirectory), std::vector<std::string>{"Output.te"});
}

TEST_F(TeConvertProgram, KeepsAnImageWithoutRelocationsOrDebugData) {
  std::vector<uint8_t> Pe = Build();
  // Clears both halves of directory 5. With the count of 5 set below, the valid indexes are 0 to
  // 4, so the relocation and debug directories do not exist and have to come out as zeros in the
  // TE header.
  Put32(Pe, OPTIONAL_OFFSET + 96 + 5 * 8, 0);
  Put32(Pe, OPTIONAL_OFFSET + 100 + 5 * 8, 0);
  Put32(Pe, OPTIONAL_OFFSET + 92, 5);  // fewer data directories than the relocation one
  RUN_RESULT Result = Convert(Pe);
  ASSERT_EQ(Result.ExitStatus, 0) << Result.Messages;
  std::vector<uint8_t> Te = ReadFile(mOutput);
  EXPECT_EQ(Get32(Te, 24), 0u);
  EXPECT_EQ(Get32(Te, 28), 0u);
}

TEST_F(TeConvertProgram, RefusesAWrongCommandLine) {
  // The input file does not exist here, so getting the usage text and status 2 also shows that the
  // arguments are counted before a file is opened.
  RUN_RESULT Result = Run("'" + mInput.string() + "'");
  EXPECT_EQ(Result.ExitStatus, 2);
  EXPECT_EQ(Result.Messages, "usage: TeConvert INPUT.efi OUTPUT.te\n");
}

TEST_F(TeConvertProgram, RefusesAnInputThatIsNotAReadableFile) {
  // The second input is a directory: it exists, yet its contents cannot be read as a file's, which
  // tests a failure other than a missing name.
  for (const fs::path &Input : {mWork / "Missing.efi", mOutputDirectory}) {
    SCOPED_TRACE(Input.string());
    RUN_RESULT Result = Run("'" + Input.string() + "' '" + mOutput.string() + "'");
    EXPECT_EQ(Result.ExitStatus, 1);
    // Only the start of the message is compared, because the reason after it can depend on the
    // system.
    EXPECT_NE(Result.Messages.find("TeConvert: " + Input.string() + ": "), std::string::npos) << Result.Messages;
    EXPECT_FALSE(fs::exists(mOutput));
  }
}

TEST_F(TeConvertProgram, ReportsAnOutputItCannotCreate) {
  fs::path Unreachable = mWork / "no-such-directory" / "Output.te";
  // The input is a good image, so the output path is the only thing that can fail.
  WriteFile(mInput, Build());
  RUN_RESULT Result = Run("'" + mInput.string() + "' '" + Unreachable.string() + "'");
  EXPECT_EQ(Result.ExitStatus, 1);
  EXPECT_NE(Result.Messages.find("TeConvert: " + Unreachable.string() + ": cannot create"), std::string::npos)
      << Result.Messages;
}

// Change edits a fresh image from Build(), so cases do not affect one another. Name also becomes
// part of the test's name.
struct MALFORMED_CASE {
  const char *Name;
  std::function<void(std::vector<uint8_t> &)> Change;
  const char *Message;  // what the refusal says after "TeConvert: INPUT: "
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the structure.
void PrintTo(const MALFORMED_CASE &Case, std::ostream *Out) { *Out << Case.Name; }

const uint32_t O = OPTIONAL_OFFSET;

const MALFORMED_CASE mMalformedCases[] = {
    {"Empty", [](auto &Pe) { Pe.clear(); }, "not a PE32 image: no MZ signature"},
    {"NoMzSignature", [](auto &Pe) { Pe[1] = 'X'; }, "not a PE32 image: no MZ signature"},
    {"CutInsideTheDosHeader", [](auto &Pe) { Pe.resize(0x30); }, "truncated file: 48 bytes, shorter than a DOS header"},
    {"PeHeaderBeyondTheEnd", [](auto &Pe) { Put32(Pe, 0x3C, 0x10000); },
     "truncated file: the PE header at 0x10000 lies beyond the end of the file"},
    {"CutInsideTheCoffHeader", [](auto &Pe) { Pe.resize(COFF_OFFSET + 10); },
     "truncated file: the PE header at 0x40 lies beyond the end of the file"},
    {"NoPeSignature", [](auto &Pe) { Pe[PE_OFFSET + 1] = 'X'; }, "not a PE32 image: no PE signature at 0x40"},
    {"Pe32PlusImage", [](auto &Pe) { Put16(Pe, O, 0x020B); }, "not a PE32 image: a PE32+ (64-bit) image"},
    {"UnknownOptionalHeaderMagic", [](auto &Pe) { Put16(Pe, O, 0x0107); },
     "not a PE32 image: optional header magic 0x107 is not 0x10B"},
    {"AnotherMachine", [](auto &Pe) { Put16(Pe, COFF_OFFSET, 0x8664); }, "machine 0x8664 is not IA32 (0x014C)"},
    {"OptionalHeaderTooSmall", [](auto &Pe) { Put16(Pe, COFF_OFFSET + 16, 64); },
     "malformed optional header: 64 bytes, a PE32 optional header needs at least 96"},
    {"CutInsideTheOptionalHeader", [](auto &Pe) { Pe.resize(O + 80); },
     "truncated file: the optional header runs past the end of the file"},
    {"DataDirectoriesOverflowTheHeader", [](auto &Pe) { Put32(Pe, O + 92, 17); },
     "malformed optional header: its 17 data directories do not fit in it"},
    {"ImportsFromAnotherImage", [](auto &Pe) { Put32(Pe, O + 100 + 1 * 8, 40); },
     "data directory 1 (imports) is not empty: a TE image keeps only the base relocation and debug directories"},
    {"ThreadLocalStorage", [](auto &Pe) { Put32(Pe, O + 100 + 9 * 8, 24); },
     "data directory 9 (thread-local storage) is not empty: a TE image keeps only the base relocation and debug "
     "directories"},
    {"SectionAlignmentDiffers", [](auto &Pe) { Put32(Pe, O + 32, 0x1000); },
     "section alignment 4096 differs from file alignment 32: a TE image must run where it lies"},
    {"SubsystemTooLarge", [](auto &Pe) { Put16(Pe, O + 68, 0x10B); }, "subsystem 267 does not fit the TE header's byte"},
    {"NoSections", [](auto &Pe) { Put16(Pe, COFF_OFFSET + 2, 0); }, "a TE image holds 1 to 255 sections, this one has 0"},
    {"TooManySections", [](auto &Pe) { Put16(Pe, COFF_OFFSET + 2, 256); },
     "a TE image holds 1 to 255 sections, this one has 256"},
    {"CutInsideTheSectionTable", [](auto &Pe) { Pe.resize(SectionField(2, 10)); },
     "truncated file: the section table runs past the end of the file"},
    {"CutInsideTheLastSection", [](auto &Pe) { Pe.resize(FILE_SIZE - 4); },
     "section 3 (.reloc) lies outside the file: its 32 bytes at 0x200 end past the file's 540"},
    {"SectionBeyondTheEnd", [](auto &Pe) { Put32(Pe, SectionField(1, POINTER_TO_RAW_DATA), 0x10000); },
     "section 2 (.data) lies outside the file: its 32 bytes at 0x10000 end past the file's 544"},
    {"SectionOverHeaders",
     [](auto &Pe) {
       Put32(Pe, SectionField(0, POINTER_TO_RAW_DATA), 0x100);
       Put32(Pe, SectionField(0, VIRTUAL_ADDRESS), 0x100);
     },
     "section 1 (.text) overlaps the headers"},
    // A section without bytes keeps its RVA: at 0 it would lie over the headers wherever the image is loaded.
    {"EmptySectionAtRvaZero",
     [](auto &Pe) {
       for (uint32_t Field : {VIRTUAL_SIZE, VIRTUAL_ADDRESS, SIZE_OF_RAW_DATA, POINTER_TO_RAW_DATA}) {
         Put32(Pe, SectionField(2, Field), 0);
       }
       Put32(Pe, O + 96 + 5 * 8, 0);
       Put32(Pe, O + 100 + 5 * 8, 0);
     },
     "section 3 (.reloc) has RVA 0x0, inside the headers, which end at 0x1B0"},
    {"SectionsOverlap",
     [](auto &Pe) {
       Put32(Pe, SectionField(1, POINTER_TO_RAW_DATA), TEXT_RVA + 0x10);
       Put32(Pe, SectionField(1, VIRTUAL_ADDRESS), TEXT_RVA + 0x10);
     },
     "section 2 (.data) overlaps section 1 (.text)"},
    // What lld-link makes of a large uninitialised array: the sections after it move in RVA, not in the file.
    {"RvaDiffersFromFileOffset", [](auto &Pe) { Put32(Pe, SectionField(2, VIRTUAL_ADDRESS), 0x1240); },
     "section 3 (.reloc) has RVA 0x1240 but lies at file offset 0x200: a TE image must run where it lies"},
    {"UninitialisedDataBeyondTheFile", [](auto &Pe) { Put32(Pe, SectionField(1, VIRTUAL_SIZE), 0x1000); },
     "section 2 (.data) needs 4096 bytes but holds 32 in the file: a TE image that runs where it lies has no room "
     "for the rest"},
    {"EntryPointInTheHeaders", [](auto &Pe) { Put32(Pe, O + 16, 0x10); },
     "the entry point 0x10 lies outside every section"},
    {"EntryPointBeyondTheImage", [](auto &Pe) { Put32(Pe, O + 16, 0x5000); },
     "the entry point 0x5000 lies outside every section"},
    {"RelocationDirectoryOutsideTheImage", [](auto &Pe) { Put32(Pe, O + 96 + 5 * 8, 0x300); },
     "the base relocation directory (16 bytes at 0x300) lies outside every section"},
    {"RelocationDirectoryLongerThanItsSection", [](auto &Pe) { Put32(Pe, O + 100 + 5 * 8, 0x40); },
     "the base relocation directory (64 bytes at 0x200) lies outside every section"},
    {"RelocationBlockTooShort", [](auto &Pe) { Put32(Pe, RELOC_RVA + 4, 4); },
     "malformed base relocations: the block at 0x200 has size 4"},
    {"RelocationBlockPastTheDirectory", [](auto &Pe) { Put32(Pe, RELOC_RVA + 4, 24); },
     "malformed base relocations: the block at 0x200 has size 24"},
    {"RelocationBlockHeaderCutOff", [](auto &Pe) { Put32(Pe, RELOC_RVA + 4, 12); },
     "malformed base relocations: a block header at 0x20C is cut off"},
    {"RelocationOfA64BitAddress", [](auto &Pe) { Put16(Pe, RELOC_RVA + 10, 0xA000 | (DATA_RVA + 4)); },
     "base relocation type 10 at 0x20A cannot be applied to an IA32 image"},
    {"RelocationOutsideEverySection", [](auto &Pe) { Put16(Pe, RELOC_RVA + 10, 0x3000 | 0xFFC); },
     "a base relocation at 0x20A adjusts 0xFFC, outside every section"},
    // A page near 4 GiB whose offsets carry the targets round to the image's own bytes: the loader
    // refuses them, so the converter does.
    {"RelocationPageThatWrapsRound", [](auto &Pe) { Put32(Pe, RELOC_RVA, 0xFFFFFFFF); },
     "a base relocation at 0x208 adjusts its page 0xFFFFFFFF + 0x1C3, past the end of the address space"},
    // The loader refuses an image whose fix-ups would change the entries it is reading.
    {"RelocationOfTheRelocationData", [](auto &Pe) { Put16(Pe, RELOC_RVA + 10, 0x3000 | (RELOC_RVA + 12)); },
     "a base relocation at 0x20A adjusts 0x20C, inside the base relocation directory"},
    {"DebugDirectoryOutsideTheImage",
     [](auto &Pe) {
       Put32(Pe, O + 96 + 6 * 8, 0x4000);
       Put32(Pe, O + 100 + 6 * 8, 28);
     },
     "the debug directory (28 bytes at 0x4000) lies outside every section"},
};

// Joins the working directory of the plain fixture with one malformed case, so both tests below
// run once for each entry of the table.
class TeConvertRefusal : public TeConvertProgram, public ::testing::WithParamInterface<MALFORMED_CASE> {};

TEST_P(TeConvertRefusal, CreatesNoOutput) {
  std::vector<uint8_t> Pe = Build();
  GetParam().Change(Pe);
  RUN_RESULT Result = Convert(Pe);
  EXPECT_EQ(Result.ExitStatus, 1);
  // The whole text is compared, so a second message or a missing line end fails as well.
  EXPECT_EQ(Result.Messages, "TeConvert: " + mInput.string() + ": " + GetParam().Message + "\n");
  EXPECT_TRUE(Listing(mOutputDirectory).empty());
}

TEST_P(TeConvertRefusal, LeavesAnExistingOutputAlone) {
  // The size and filling differ from what a conversion would write, so truncation, a partial write
  // and a full replacement would all be noticed.
  std::vector<uint8_t> Previous(300, 0x5A);
  WriteFile(mOutput, Previous);
  std::vector<uint8_t> Pe = Build();
  GetParam().Change(Pe);
  RUN_RESULT Result = Convert(Pe);
  EXPECT_EQ(Result.ExitStatus, 1);
  EXPECT_EQ(ReadFile(mOutput), Previous);
  EXPECT_EQ(Listing(mOutputDirectory), std::vector<std::string>{"Output.te"});
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the Name of a new case.
INSTANTIATE_TEST_SUITE_P(MalformedImages, TeConvertRefusal, ::testing::ValuesIn(mMalformedCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
