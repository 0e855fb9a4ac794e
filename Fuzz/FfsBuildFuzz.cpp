// FfsBuild as the build runs it: a process given its words and its files, in both modes. The input
// (taken by FuzzedDataProvider) chooses the mode, then
// - for `file`: each option or its absence, a value from a table of good and bad ones or text of the
//   input (--name, --type, --depex words, --ui, --version, --build-number, --align, --no-checksum), and
//   the bytes of the --te and --raw files;
// - for `volume`: --size and --block-size from tables of edges (sizes of 2^31 and more among them) or
//   small multiples of 8, and up to five FFS files built here from the input with the tool's own library:
//   PEIMs, raw and pad files, a volume top file, each asking a data alignment of 1 byte to 64 KiB, some
//   with a byte changed afterwards (and their checksums made right again or not), or a file of plain
//   input bytes.
// An older output is there when the input asks, and the child runs with its sanitizers' exit statuses
// set apart from the tool's own.
//
// Oracle:
// - the tool exits 0, 1 (refused) or 2 (bad usage), never otherwise (no signal, abort or sanitizer
//   report); a refusal's first line on stderr is "FfsBuild: " and what is wrong, and it leaves the
//   output folder as it was (no new file, no partial file, an older output unchanged);
// - a number of an option (--align, --build-number, --size, --block-size, --base: from tables with
//   leading zeros, signs and suffixes, or text of the input) that breaks the tools' rule, read here on
//   its own (decimal or 0x hexadecimal digits, K or M for sizes and --align, nothing else; a leading zero
//   is decimal), or passes its option's limit, is never taken; a file or volume written holds the value
//   the rule gives (the alignment asked, the build number, the volume's size and block size);
// - a volume's map (--map) has one line per file of the volume, in its order, with its offset, size and
//   name;
// - an output written is the only change: a file is one well-formed FFS file (its checksums, size and
//   state) with the name and type asked and the data alignment asked (or the next one its attributes
//   can say); a volume opens and walks with the PEI Foundation's code, every usable file's data passes
//   its checks, each file's data begins on the boundary its attributes ask (counted here from the
//   volume's start), and the files given are in it byte for byte, in order, a top file last and ending
//   at the volume's end, with only pad files between them.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FfsImage.h>
#include <FirmwareVolume.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFiles.h"

extern char **environ;

namespace {

using FfsImage::Bytes;

constexpr int SanitizerExitStatus = 99;

std::set<std::string> Listing(const std::string &Folder) {
  std::set<std::string> Names;
  for (const auto &Entry : std::filesystem::directory_iterator(Folder)) {
    Names.insert(Entry.path().filename().string());
  }
  return Names;
}

struct RUN_RESULT {
  int ExitStatus;  // -1 when the tool did not exit by itself
  std::string Messages;
};

// Runs the tool with Words, its stdout discarded and its stderr kept.
RUN_RESULT Run(const std::vector<std::string> &Words, const std::string &MessagesPath) {
  std::vector<char *> Argv;
  std::string Program = FFS_BUILD_PROGRAM;
  Argv.push_back(Program.data());
  std::vector<std::string> Copies = Words;
  for (std::string &Word : Copies) {
    Argv.push_back(Word.data());
  }
  Argv.push_back(nullptr);
  std::vector<std::string> Environment = {"ASAN_OPTIONS=exitcode=" + std::to_string(SanitizerExitStatus),
                                          "UBSAN_OPTIONS=exitcode=" + std::to_string(SanitizerExitStatus) +
                                              ":print_stacktrace=1"};
  std::vector<char *> Envp;
  for (std::string &Entry : Environment) {
    Envp.push_back(Entry.data());
  }
  Envp.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, MessagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t Child = 0;
  const int Spawned = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  FUZZ_CHECK(Spawned == 0, "cannot start %s", Program.c_str());
  int Status = 0;
  pid_t Waited;
  while ((Waited = waitpid(Child, &Status, 0)) == -1 && errno == EINTR) {
    // libFuzzer's timer ticks every second
  }
  FUZZ_CHECK(Waited == Child, "cannot wait for the tool");
  const Bytes Text = ReadFile(MessagesPath);
  std::filesystem::remove(MessagesPath);
  return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, std::string(Text.begin(), Text.end())};
}

std::string Printable(const std::string &Text) {
  std::string Shown;
  for (char Character : Text.substr(0, 300)) {
    Shown += Character >= 0x20 && Character < 0x7F ? Character : '.';
  }
  return Shown;
}

// Text of the input without zero bytes, which no word of a command line can hold.
std::string Word(FuzzedDataProvider &Input, size_t Longest) {
  std::string Text = Input.ConsumeRandomLengthString(Longest);
  Text.erase(std::remove(Text.begin(), Text.end(), '\0'), Text.end());
  return Text;
}

EFI_GUID GuidFrom(FuzzedDataProvider &Input) {
  EFI_GUID Guid;
  const Bytes Raw = Input.ConsumeBytes<uint8_t>(sizeof(Guid));
  std::memset(&Guid, 0x5A, sizeof(Guid));
  if (!Raw.empty()) {
    std::memcpy(&Guid, Raw.data(), Raw.size());
  }
  return Guid;
}

// The alignment that a file's attributes ask for its data, from the attribute bits alone.
uint32_t AskedAlignment(uint8_t Attributes) {
  static constexpr uint32_t Alignments[] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  const uint32_t Index = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  return (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? 0x20000u << Index : Alignments[Index];
}

uint32_t Size24(const uint8_t *Header) { return Header[20] | Header[21] << 8 | Header[22] << 16; }
uint32_t Size24Of(const uint8_t *At) { return At[0] | At[1] << 8 | At[2] << 16; }
uint32_t ByteAccessRead32(const uint8_t *At) { return At[0] | At[1] << 8 | At[2] << 16 | static_cast<uint32_t>(At[3]) << 24; }

std::vector<std::string> FileWords(FuzzedDataProvider &Input, const std::string &Folder, EFI_GUID &Name,
                                   bool &NameGiven, uint32_t &Alignment) {
  static const char *const Types[] = {"peim", "raw", "freeform", "0x07", "0xF0", "0x00", "0x100", "pei", ""};
  static const char *const Depexes[] = {"TRUE END", "FALSE END", "TRUE NOT END", "TRUE TRUE AND END", "END",
                                        "TRUE", "AND END", "PUSH END", ""};
  // The first 16 as the seeds were made for; then forms of the number rule.
  static const char *const Alignments[] = {"1",   "16",  "8",   "128",   "0x1000", "4K",   "64K",   "128K",
                                           "16M", "32M", "3",   "0",     "0x20000", "2M",  "-16",   "1K",
                                           "020", "+16", "016", "0x010", " 16",    "010K", "0X1_0", "01M"};
  // What a file written with each of them asks: the next alignment its attributes can say (0: refused).
  static const uint32_t Asked[] = {1, 16, 16, 128, 4096, 4096, 65536, 0x20000, 0x1000000, 0, 0, 0,
                                   0x20000, 0x200000, 0, 1024, 0, 0, 16, 16, 0, 0, 0, 0x100000};
  static const char *const BuildNumbers[] = {"1", "010", "0x0A", "+1", "-1", "65535", "65536", "0x", "1K", "00"};
  static const char *const Words[] = {"TRUE", "FALSE", "AND", "OR", "NOT", "END", "PUSH"};
  std::vector<std::string> Arguments = {"file"};
  const uint16_t Choices = Input.ConsumeIntegral<uint16_t>();
  NameGiven = (Choices & 1) != 0;
  if (NameGiven) {
    Name = GuidFrom(Input);
    Arguments.insert(Arguments.end(), {"--name", FfsImage::GuidText(Name)});
  } else if ((Choices & 2) != 0) {
    Arguments.insert(Arguments.end(), {"--name", Word(Input, 40)});
  }
  if ((Choices & 4) != 0) {
    const uint8_t Type = Input.ConsumeIntegral<uint8_t>();
    Arguments.insert(Arguments.end(), {"--type", Type < 9 * 20 ? Types[Type % 9] : Word(Input, 8)});
  }
  if ((Choices & 8) != 0) {
    Bytes Te = Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 200));
    if (Te.size() >= 2 && (Choices & 0x10) != 0) {
      Te[0] = 'V';
      Te[1] = 'Z';
    }
    WriteFile(Folder + "/Module.te", Te);
    Arguments.insert(Arguments.end(), {"--te", Folder + "/Module.te"});
  }
  if ((Choices & 0x20) != 0) {
    std::string Depex;
    const uint8_t Choice = Input.ConsumeIntegral<uint8_t>();
    if (Choice < 9 * 16) {
      Depex = Depexes[Choice % 9];
    } else {
      for (uint8_t Count = Choice % 8; Count > 0; --Count) {
        const uint8_t Pick = Input.ConsumeIntegral<uint8_t>();
        Depex += std::string(Pick < 7 * 32 ? Words[Pick % 7] : FfsImage::GuidText(GuidFrom(Input))) + " ";
      }
    }
    Arguments.insert(Arguments.end(), {"--depex", Depex});
  }
  if ((Choices & 0x40) != 0) {
    WriteFile(Folder + "/Raw.bin", Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 100)));
    Arguments.insert(Arguments.end(), {"--raw", Folder + "/Raw.bin"});
  }
  if ((Choices & 0x80) != 0) {
    Arguments.insert(Arguments.end(), {"--ui", Word(Input, 20)});
  }
  if ((Choices & 0x100) != 0) {
    Arguments.insert(Arguments.end(), {"--version", Word(Input, 12)});
  }
  size_t BuildNumberAt = 0;
  if ((Choices & 0x200) != 0) {
    Arguments.insert(Arguments.end(), {"--build-number", Word(Input, 8)});
    BuildNumberAt = Arguments.size() - 1;
  }
  Alignment = 1;
  if ((Choices & 0x400) != 0) {
    const uint8_t Choice = Input.ConsumeIntegral<uint8_t>();
    Alignment = 0;  // text of the input: whatever the tool makes of it
    if (Choice < 16 * 15 + 8) {
      const unsigned Index = Choice < 16 * 15 ? Choice % 16 : 16 + Choice - 16 * 15;
      Arguments.insert(Arguments.end(), {"--align", Alignments[Index]});
      Alignment = Asked[Index];
    } else {
      Arguments.insert(Arguments.end(), {"--align", Word(Input, 10)});
    }
  }
  if ((Choices & 0x800) != 0) {
    Arguments.push_back("--no-checksum");
  }
  if ((Choices & 0x1000) != 0) {
    Arguments.push_back("--bogus");
  }
  if ((Choices & 0x2000) != 0) {
    Arguments.push_back(Folder + "/Stray.ffs");
  }
  // Last, so that the seeds made before keep their meaning (an input at its end reads 0 here).
  if (const uint8_t Pick = Input.ConsumeIntegral<uint8_t>(); Pick != 0 && BuildNumberAt != 0) {
    Arguments[BuildNumberAt] = BuildNumbers[Pick % 10];
  }
  return Arguments;
}

// One FFS file for a volume, built with the tool's library and perhaps changed; its bytes go to Files.
Bytes VolumeInput(FuzzedDataProvider &Input) {
  static const uint8_t Types[] = {EFI_FV_FILETYPE_PEIM, EFI_FV_FILETYPE_RAW, EFI_FV_FILETYPE_FREEFORM,
                                  EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_DRIVER};
  static const uint32_t Alignments[] = {1, 8, 16, 128, 512, 1024, 4096, 32768, 65536};
  const uint8_t Choices = Input.ConsumeIntegral<uint8_t>();
  if ((Choices & 0xE0) == 0xE0) {
    return Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 80));  // no FFS file at all
  }
  FfsImage::FILE_LAYOUT Layout;
  Layout.Name = (Choices & 0x07) == 0x07 ? EFI_FFS_VOLUME_TOP_FILE_GUID : GuidFrom(Input);
  Layout.Type = Types[Input.ConsumeIntegralInRange<size_t>(0, sizeof(Types) - 1)];
  Layout.Checksum = (Choices & 0x08) == 0;
  std::string Error;
  FfsImage::DataAlignmentBits(Alignments[Input.ConsumeIntegralInRange<size_t>(0, 8)], Layout.AlignmentBits, Error);
  const Bytes Contents = Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 120));
  Bytes Section;
  if (Layout.Type == EFI_FV_FILETYPE_PEIM) {
    Bytes Expression;
    FfsImage::ParseDependencyExpression("TRUE END", Expression, Error);
    FfsImage::BuildSection(EFI_SECTION_PEI_DEPEX, Expression, Section, Error);
    Layout.Sections.push_back(Section);
    Bytes Te = {'V', 'Z'};
    Te.insert(Te.end(), Contents.begin(), Contents.end());
    FfsImage::BuildSection(EFI_SECTION_TE, Te, Section, Error);
    Layout.Sections.push_back(Section);
  } else if (Layout.Type == EFI_FV_FILETYPE_FREEFORM) {
    FfsImage::BuildSection(EFI_SECTION_RAW, Contents, Section, Error);
    Layout.Sections.push_back(Section);
  } else {
    Layout.Raw = Contents;
  }
  Bytes File;
  FUZZ_CHECK(FfsImage::BuildFile(Layout, File, Error), "the library does not build a small file: %s", Error.c_str());
  if ((Choices & 0x10) != 0 && !File.empty()) {
    File[Input.ConsumeIntegralInRange<size_t>(0, File.size() - 1)] ^= Input.ConsumeIntegralInRange<uint8_t>(1, 255);
    if ((Choices & 0x20) != 0 && File.size() >= sizeof(EFI_FFS_FILE_HEADER) && Size24(File.data()) == File.size()) {
      FfsImage::FixFileChecksums(File, 0);
    }
  }
  return File;
}

std::vector<std::string> VolumeWords(FuzzedDataProvider &Input, const std::string &Folder, std::vector<Bytes> &Files) {
  static const char *const Sizes[] = {"0x10000", "0x1000",     "0x20000",    "0x100000",   "128",  "0",
                                      "2048M",   "0x80000000", "0xFFFFF000", "0xFFFFFFFF", "4G",   "5G",
                                      "64K",     "0x7FFFFFFF", "-1",         "0x10001",    "064K", "0100000",
                                      "+64K",    "0x10000K",   "4096 ",      "016K",       "0x0",  "65536"};
  static const char *const BlockSizes[] = {"0x1000", "0x200", "8", "1", "0", "0x300", "0x10000", "0x80000000",
                                           "04096", "+8", "010", "0x08"};
  static const char *const Bases[] = {"0xFFFF0000", "0xFFFC0000", "0",          "01000000", "+0x10000",
                                      "0x",         "4294967296", "0xFFFFFFFF", "1M",       "0x00010000"};
  std::vector<std::string> Arguments = {"volume"};
  const uint8_t Choices = Input.ConsumeIntegral<uint8_t>();
  if ((Choices & 1) != 0) {
    const uint8_t Choice = Input.ConsumeIntegral<uint8_t>();
    // Mostly a size from the table; else a small multiple of 8, which the files may or may not fill.
    // Mostly a size from the table (its first 16 as the seeds were made for); else a small multiple of 8,
    // which the files may or may not fill, or text of the input.
    Arguments.insert(Arguments.end(), {"--size", Choice < 16 * 12   ? Sizes[Choice % 16]
                                                 : Choice < 224 ? std::to_string(8 * Input.ConsumeIntegral<uint16_t>())
                                                 : Choice < 240 ? Sizes[16 + Choice % 8]
                                                                : Word(Input, 12)});
  }
  if ((Choices & 2) != 0) {
    const uint8_t Choice = Input.ConsumeIntegral<uint8_t>();
    Arguments.insert(Arguments.end(), {"--block-size", Choice < 8 * 28 ? BlockSizes[Choice % 8]
                                                       : Choice < 240  ? BlockSizes[8 + Choice % 4]
                                                                       : Word(Input, 12)});
  }
  const unsigned Count = (Choices >> 2) % 6;
  for (unsigned Index = 0; Index < Count; ++Index) {
    const std::string Path = Folder + "/Input" + std::to_string(Index) + ".ffs";
    Files.push_back(VolumeInput(Input));
    WriteFile(Path, Files.back());
    Arguments.push_back(Path);
  }
  if ((Choices & 0x80) != 0) {
    Arguments.push_back(Folder + "/Missing.ffs");
  }
  // Last, so that the seeds made before keep their meaning (an input at its end reads 0 here).
  if (const uint8_t Choice = Input.ConsumeIntegral<uint8_t>(); Choice != 0) {
    Arguments.insert(Arguments.end(), {"--base", Choice < 200 ? Bases[Choice % 10] : Word(Input, 12)});
  }
  if (Input.ConsumeBool()) {
    Arguments.insert(Arguments.end(), {"--map", Folder + "/Volume.map"});
  }
  return Arguments;
}

// The tools' number rule, read here on its own: the value of Text, or nothing when Text breaks the rule
// (a suffix only where Size) or its value passes Limit.
std::optional<uint64_t> RuleValue(const std::string &Text, bool Size, uint64_t Limit) {
  static const std::regex Rule("(0[xX]([0-9a-fA-F]+)|([0-9]+))([KM]?)");
  std::smatch Match;
  if (!std::regex_match(Text, Match, Rule) || (!Size && Match[4].length() != 0)) {
    return std::nullopt;
  }
  const bool Hexadecimal = Match[2].matched;
  std::string Digits = Hexadecimal ? Match[2].str() : Match[3].str();
  Digits.erase(0, std::min(Digits.find_first_not_of('0'), Digits.size() - 1));
  if (Digits.size() > 16) {
    return std::nullopt;
  }
  const uint64_t Value = std::stoull(Digits, nullptr, Hexadecimal ? 16 : 10);
  const uint64_t Scale = Match[4] == "K" ? 1024 : Match[4] == "M" ? 1024 * 1024 : 1;
  if (Value > Limit / Scale) {
    return std::nullopt;
  }
  return Value * Scale;
}

// The value that Words give the value option Option, or nothing when they give it none.
std::optional<std::string> OptionValue(const std::vector<std::string> &Words, const std::string &Option) {
  static const std::set<std::string> ValueOptions = {"--name", "--type", "--te", "--depex", "--raw", "--ui",
                                                     "--version", "--build-number", "--align", "-o", "--size",
                                                     "--block-size", "--base", "--map"};
  for (size_t Index = 1; Index + 1 < Words.size(); ++Index) {
    if (Words[Index] == Option) {
      return Words[Index + 1];
    }
    if (ValueOptions.count(Words[Index]) != 0) {
      ++Index;
    }
  }
  return std::nullopt;
}

// The numbers of the options against the rule: one that breaks it is never taken, and what is written
// holds the value it gives.
void CheckNumbers(const std::vector<std::string> &Words, bool Written, const Bytes &Output) {
  const bool VolumeMode = Words[0] == "volume";
  struct NUMBER_OPTION {
    const char *Option;
    bool Size;
    uint64_t Limit;
    bool Volume;
  };
  static const NUMBER_OPTION Options[] = {{"--align", true, 0xFFFFFFFF, false},
                                          {"--build-number", false, 0xFFFF, false},
                                          {"--size", true, 0xFFFFFFFF, true},
                                          {"--block-size", true, 0xFFFFFFFF, true},
                                          {"--base", false, 0xFFFFFFFF, true}};
  for (const NUMBER_OPTION &Option : Options) {
    const std::optional<std::string> Text = OptionValue(Words, Option.Option);
    if (Option.Volume != VolumeMode || !Text) {
      continue;
    }
    const std::optional<uint64_t> Value = RuleValue(*Text, Option.Size, Option.Limit);
    FUZZ_CHECK(Value || !Written, "%s \"%s\", against the rule, was taken", Option.Option, Printable(*Text).c_str());
    if (!Written) {
      continue;
    }
    const std::string Name = Option.Option;
    if (Name == "--align") {
      // The alignments a file's attributes can say; the file asks the first that holds the value.
      static const uint32_t Sayable[] = {1,       16,      128,      512,      1024,     4096,     32768,
                                         65536,   0x20000, 0x40000,  0x80000,  0x100000, 0x200000, 0x400000,
                                         0x800000, 0x1000000};
      FUZZ_CHECK(*Value != 0 && (*Value & (*Value - 1)) == 0 && *Value <= 0x1000000,
                 "--align %s, no power of two up to 16 MiB, was taken", Text->c_str());
      const uint32_t *Next = std::find_if(std::begin(Sayable), std::end(Sayable),
                                          [&](uint32_t Alignment) { return Alignment >= *Value; });
      const uint32_t Asked = AskedAlignment(Output[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
      FUZZ_CHECK(Asked == *Next, "--align %s gave a file that asks %u bytes, not %u", Text->c_str(), Asked, *Next);
    } else if (Name == "--build-number") {
      bool Found = false;
      for (size_t At = sizeof(EFI_FFS_FILE_HEADER); At + 6 <= Output.size(); At = (At + Size24Of(&Output[At]) + 3) & ~size_t{3}) {
        if (Size24Of(&Output[At]) < 4) {
          break;
        }
        if (Output[At + 3] == EFI_SECTION_VERSION) {
          FUZZ_CHECK((Output[At + 4] | Output[At + 5] << 8) == *Value, "--build-number %s stored %u", Text->c_str(),
                     Output[At + 4] | Output[At + 5] << 8);
          Found = true;
        }
      }
      FUZZ_CHECK(Found, "--build-number %s gave no version section", Text->c_str());
    } else if (Name == "--size") {
      FUZZ_CHECK(ByteAccessRead32(&Output[offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength)]) == *Value,
                 "--size %s gave a volume of 0x%X bytes", Text->c_str(),
                 ByteAccessRead32(&Output[offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength)]));
    } else if (Name == "--block-size") {
      FUZZ_CHECK(ByteAccessRead32(&Output[offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 4]) == *Value,
                 "--block-size %s gave blocks of 0x%X bytes", Text->c_str(),
                 ByteAccessRead32(&Output[offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 4]));
    }
  }
}

void CheckFile(const Bytes &File, const EFI_GUID *Name, uint32_t Alignment) {
  std::string Error;
  // A file named as the volume top file is checked as any other: the tool that makes it cannot know
  // whether the volume it goes to will have room to end it at the volume's end on its alignment.
  Bytes Checked = File;
  if (Checked.size() >= sizeof(EFI_FFS_FILE_HEADER) &&
      std::memcmp(Checked.data(), &EFI_FFS_VOLUME_TOP_FILE_GUID, sizeof(EFI_GUID)) == 0) {
    Checked[0] ^= 1;
    FfsImage::FixFileChecksums(Checked, 0);
  }
  FUZZ_CHECK(FfsImage::CheckFile(Checked, Error), "the file written is not one well-formed FFS file: %s",
             Error.c_str());
  FUZZ_CHECK(Name == nullptr || std::memcmp(File.data(), Name, sizeof(EFI_GUID)) == 0,
             "the file written does not have the name asked");
  const uint32_t Asked = AskedAlignment(File[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
  FUZZ_CHECK(Alignment == 0 || Asked == Alignment, "the file asks an alignment of %u, not %u", Asked, Alignment);
}

// The map written beside a volume: its first line gives the volume's size, then a line of column names, then
// one line per file of the walk, in its order, with the file's offset, size, type and name.
void CheckMap(const std::string &Map, const Bytes &Volume) {
  std::vector<std::string> Lines;
  for (size_t At = 0; At < Map.size();) {
    const size_t End = Map.find('\n', At);
    FUZZ_CHECK(End != std::string::npos, "the map's last line has no end");
    Lines.push_back(Map.substr(At, End - At));
    At = End + 1;
  }
  char Head[64];
  std::snprintf(Head, sizeof(Head), "Volume: 0x%08zX bytes", Volume.size());
  FUZZ_CHECK(Lines.size() >= 2 && Lines[0].rfind(Head, 0) == 0, "the map's first line is not \"%s...\"", Head);
  FV_VOLUME Opened;
  FV_REFUSAL Refusal;
  FUZZ_CHECK(FvOpenVolume(Volume.data(), Volume.size(), &Opened, &Refusal), "the volume written does not open");
  size_t Line = 2;
  UINT32 Cursor = 0;
  for (;; ++Line) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    FUZZ_CHECK(FvNextFile(&Opened, &Cursor, &File, &End, &Refusal), "the volume written does not walk");
    if (End) {
      break;
    }
    FUZZ_CHECK(Line < Lines.size(), "the map has no line for the file at 0x%X", File.Offset);
    char Offset[16], Size[16];
    std::snprintf(Offset, sizeof(Offset), "0x%08X", File.Offset);
    std::snprintf(Size, sizeof(Size), "0x%08X", File.Size);
    EFI_GUID Name;
    std::memcpy(&Name, Volume.data() + File.Offset, sizeof(Name));
    const std::string &Row = Lines[Line];
    FUZZ_CHECK(Row.substr(0, 10) == Offset && Row.substr(22, 10) == Size && Row.substr(42, 36) == FfsImage::GuidText(Name),
               "the map's line \"%s\" is not the file at %s of %s bytes", Printable(Row).c_str(), Offset, Size);
  }
  FUZZ_CHECK(Line == Lines.size(), "the map has %zu lines for %zu files", Lines.size() - 2, Line - 2);
}

void CheckVolume(const Bytes &Volume, const std::vector<Bytes> &Files) {
  FV_VOLUME Opened;
  FV_REFUSAL Refusal;
  FUZZ_CHECK(FvOpenVolume(Volume.data(), Volume.size(), &Opened, &Refusal), "the volume written does not open: %s",
             Refusal.Reason);
  FUZZ_CHECK(Opened.Length == Volume.size(), "the volume written is not as long as its file");
  std::vector<Bytes> Expected;
  const Bytes *Top = nullptr;
  for (const Bytes &File : Files) {
    if (std::memcmp(File.data(), &EFI_FFS_VOLUME_TOP_FILE_GUID, sizeof(EFI_GUID)) == 0) {
      Top = &File;
    } else {
      Expected.push_back(File);
    }
  }
  if (Top != nullptr) {
    Expected.push_back(*Top);
  }
  size_t Matched = 0;
  UINT32 Cursor = 0;
  for (;;) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    FUZZ_CHECK(FvNextFile(&Opened, &Cursor, &File, &End, &Refusal), "the volume written does not walk: %s at 0x%X",
               Refusal.Reason, Refusal.Offset);
    if (End) {
      break;
    }
    const char *Reason = nullptr;
    FUZZ_CHECK(!File.Usable || FvCheckFileData(&File, &Reason), "the file at 0x%X of the volume written: %s",
               File.Offset, Reason);
    const uint8_t Attributes = Volume[File.Offset + offsetof(EFI_FFS_FILE_HEADER, Attributes)];
    FUZZ_CHECK((File.Offset + sizeof(EFI_FFS_FILE_HEADER)) % AskedAlignment(Attributes) == 0,
               "the data of the file at 0x%X is not on the %u-byte boundary its attributes ask", File.Offset,
               AskedAlignment(Attributes));
    const Bytes Whole(Volume.begin() + File.Offset, Volume.begin() + File.Offset + File.Size);
    // The next file given, or a pad file that the builder put in front of it.
    if (Matched < Expected.size() && Whole == Expected[Matched]) {
      ++Matched;
    } else {
      FUZZ_CHECK(File.Type == EFI_FV_FILETYPE_FFS_PAD, "the file at 0x%X is not the file given next (%zu of %zu)",
                 File.Offset, Matched + 1, Expected.size());
    }
    if (std::memcmp(Whole.data(), &EFI_FFS_VOLUME_TOP_FILE_GUID, sizeof(EFI_GUID)) == 0) {
      FUZZ_CHECK(File.Offset + File.Size == Volume.size(), "the volume top file does not end at the volume's end");
    }
  }
  FUZZ_CHECK(Matched == Expected.size(), "the volume holds %zu of the %zu files given", Matched, Expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const WORK_FOLDER Folder("FfsBuildFuzz");
  const std::string Outputs = Folder.Path + "/out";
  const std::string Output = Outputs + "/Output.bin";
  FUZZ_CHECK(mkdir(Outputs.c_str(), 0755) == 0, "cannot make the output folder");
  const uint8_t Control = Input.ConsumeIntegral<uint8_t>();
  const bool VolumeMode = (Control & 1) != 0;
  const bool HadOutput = (Control & 2) != 0;
  const Bytes Older(100, 0x5A);
  if (HadOutput) {
    WriteFile(Output, Older);
  }

  std::vector<Bytes> Files;
  EFI_GUID Name{};
  bool NameGiven = false;
  uint32_t Alignment = 1;
  std::vector<std::string> Words = VolumeMode ? VolumeWords(Input, Folder.Path, Files)
                                              : FileWords(Input, Folder.Path, Name, NameGiven, Alignment);
  if ((Control & 4) == 0) {
    Words.insert(Words.end(), {"-o", Output});
  }
  const RUN_RESULT Result = Run(Words, Folder.Path + "/Messages.txt");
  FUZZ_CHECK(Result.ExitStatus == 0 || Result.ExitStatus == 1 || Result.ExitStatus == 2,
             "FfsBuild ended with the status %d:\n%s", Result.ExitStatus, Printable(Result.Messages).c_str());
  const std::set<std::string> After = Listing(Outputs);
  CheckNumbers(Words, Result.ExitStatus == 0, Result.ExitStatus == 0 ? ReadFile(Output) : Bytes());
  if (Result.ExitStatus != 0) {
    const std::string First = Result.Messages.substr(0, Result.Messages.find('\n'));
    FUZZ_CHECK(First.rfind("FfsBuild: ", 0) == 0 && First.size() > 10,
               "a refusal (status %d) without its message: %s", Result.ExitStatus, Printable(Result.Messages).c_str());
    FUZZ_CHECK(After == (HadOutput ? std::set<std::string>{"Output.bin"} : std::set<std::string>{}),
               "a refusal (%s) changed the output folder", Printable(First).c_str());
    FUZZ_CHECK(!HadOutput || ReadFile(Output) == Older, "a refusal (%s) changed the older output",
               Printable(First).c_str());
    return 0;
  }
  FUZZ_CHECK(Result.Messages.empty(), "a success with messages: %s", Printable(Result.Messages).c_str());
  FUZZ_CHECK(After == std::set<std::string>{"Output.bin"}, "the tool left other files beside its output");
  const Bytes Written = ReadFile(Output);
  if (VolumeMode) {
    CheckVolume(Written, Files);
    if (OptionValue(Words, "--map")) {
      const Bytes Map = ReadFile(Folder.Path + "/Volume.map");
      CheckMap(std::string(Map.begin(), Map.end()), Written);
    }
  } else {
    CheckFile(Written, NameGiven ? &Name : nullptr, Alignment);
  }
  return 0;
}
