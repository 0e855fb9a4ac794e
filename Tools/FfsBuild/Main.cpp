// FfsBuild: makes the module's PEIM file (FFS) from its TE image, and firmware volumes from FFS files.
// A bad argument or input is refused with a message and exit status 1; the output is written through a
// new file renamed over it, so it is never left partial nor changed by a refusal.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <FirmwareVolume.h>

#include "FfsImage.h"
#include "TeRebase.h"
#include "ToolFiles.h"
#include "ToolNumber.h"
#include "VolumeMap.h"

using namespace FfsImage;

namespace {

constexpr const char *Usage = R"(Usage:
  FfsBuild file --name GUID [--type peim|raw|freeform|0xNN] [--te FILE] [--depex "EXPRESSION"]
                [--raw FILE] [--ui NAME] [--version TEXT] [--build-number N] [--align BYTES] [--no-checksum]
                -o OUTPUT.ffs
  FfsBuild volume [--size BYTES] [--block-size BYTES] [--base ADDRESS] [--map MAP] -o OUTPUT.fv FILE.ffs...
  FfsBuild --help

file: one FFS file named GUID (8-4-4-4-12 hexadecimal digits), of type PEIM (0x06) unless --type says
  otherwise. Its sections, each on a 4-byte boundary of the file, in this order:
    --depex     a PEI dependency expression (section 0x1B), postfix words: TRUE FALSE AND OR NOT END and
                PUSH GUID; END ends it, e.g. "PUSH 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C NOT END".
                A PEIM without --depex gets "TRUE END".
    --te        a TE section (0x12) holding FILE byte for byte; a PEIM needs one.
    --raw       a raw section (0x19) holding FILE; for --type raw, FILE is the file's whole data instead
                (no sections).
    --ui        a user-interface section (0x15): NAME in UCS-2.
    --version   a version section (0x14): --build-number (default 1, 0 to 65535) and TEXT in UCS-2.
  --align asks that the file's data begin on a BYTES boundary of the volume (a power of two up to 16M,
  raised to the next alignment that the file's attributes can say: 1, 16, 128, 512, 1K, 4K, 32K, 64K,
  128K to 16M). With --te, the TE image's base (where its RVA 0 lies when it runs in place: its header
  + 40 - StrippedSize) goes on that boundary: a raw section (0x19) before the TE section pads to it.
  The file checksum is computed (attribute 0x40) unless --no-checksum, which stores 0xAA.
  The state is "data valid" as a volume of erase polarity 1 stores it (0xF8).

volume: a firmware volume of --size bytes (default 0x10000), a multiple of --block-size (default 0x1000):
  the FFS2 file system, erase polarity 1, one block-map entry covering it, the header checksum; the
  files in the order given, each on an 8-byte boundary; every other byte erased (0xFF). A file named
  1BA0062E-C779-4582-8566-336AE8F78F09 (the volume top file) is placed last so that it ends at the
  volume's end, with a pad file before it. Every input must be one well-formed FFS file, and no two of
  them (pad files aside) may have one name.
  --base ADDRESS: the volume will lie at ADDRESS in memory (on its alignment, below 4 GiB); the TE image of
  every PEIM is rebased to run in place there: its base relocations applied for where it lies and its
  ImageBase set so. Refused for a TE image without relocations, one whose sections are not at their
  RVAs in the file, one that would not fit below 4 GiB, and one whose base would lie off the alignment
  its sections need (the largest power of two up to 4K that every section's RVA is a multiple of; a
  file made with --align that alignment has its TE image's base there).
  --map MAP: also writes the volume's map to MAP ("-": standard output): a line per file with its offset,
  address (with --base), size, type and name, and for a PEIM its TE image's base and entry point (with
  --base) and its user-interface name.

Numbers are decimal (a leading zero changes nothing: 010 is ten) or 0x hexadecimal, without a sign; the
sizes (--size, --block-size) and --align may end in K or M (KiB, MiB).
Exit status: 0 written, 1 refused (the message says why), 2 bad usage.
)";

// Ends the process at once, so callers need no error path. It runs before the output is renamed
// into place, so a refusal leaves the old output as it was.
[[noreturn]] void Refuse(const std::string &Message) {
  std::fprintf(stderr, "FfsBuild: %s\n", Message.c_str());
  std::exit(1);
}

// For a command line of the wrong shape, such as an unknown option or a missing word. It exits
// with status 2, so a calling script can tell it from a refused input.
[[noreturn]] void BadUsage(const std::string &Message) {
  std::fprintf(stderr, "FfsBuild: %s\n%s", Message.c_str(), Usage);
  std::exit(2);
}

// Options given as "--name value" (or bare flags) and the remaining words.
struct ARGUMENTS {
  // Keyed by the option with its dashes, as in "--name". An option that is absent has no entry,
  // which differs from one given an empty value.
  std::map<std::string, std::string> Values;
  std::vector<std::string> Flags;
  // Kept in command-line order, which becomes the order of the files in a volume.
  std::vector<std::string> Inputs;
  std::string Output;
};

// Sorts the words after the mode into values, flags and inputs. Each mode passes its own option
// lists, so an option of the other mode is refused as unknown. The values themselves are not
// examined here; MakeFile and MakeVolume do that.
ARGUMENTS ParseArguments(int Argc, char **Argv, const std::vector<std::string> &ValueOptions,
                         const std::vector<std::string> &FlagOptions) {
  ARGUMENTS Arguments;
  // Argv[0] is the program and Argv[1] the mode, so options start at 2.
  for (int Index = 2; Index < Argc; Index++) {
    const std::string Word = Argv[Index];
    // Matches whole words only, so "--size=64K" is an unknown option; the value must be the next
    // word.
    auto Is = [&](const std::vector<std::string> &List) {
      for (const std::string &Option : List) {
        if (Option == Word) {
          return true;
        }
      }
      return false;
    };
    if (Word == "-o" || Is(ValueOptions)) {
      // This must come before the ++Index below, which takes the next word whatever it looks like,
      // even one that starts with a dash.
      if (Index + 1 >= Argc) {
        BadUsage(Word + " needs a value");
      }
      if (Word == "-o") {
        // Unlike the other options, -o may be repeated, and the last one counts.
        Arguments.Output = Argv[++Index];
      } else if (!Arguments.Values.emplace(Word, Argv[++Index]).second) {
        BadUsage(Word + " is given twice");
      }
    } else if (Is(FlagOptions)) {
      Arguments.Flags.push_back(Word);
    } else if (Word.size() > 1 && Word[0] == '-') {
      BadUsage("unknown option " + Word);
    } else {
      // A single "-" also lands here, as an ordinary input word.
      Arguments.Inputs.push_back(Word);
    }
  }
  // An empty word after -o is refused in the same way as a missing -o.
  if (Arguments.Output.empty()) {
    BadUsage("-o OUTPUT is missing");
  }
  return Arguments;
}

Bytes ReadInput(const std::string &Path) {
  Bytes Contents;
  std::string Error;
  if (!ToolFiles::ReadWholeFile(Path.c_str(), Contents, Error)) {
    Refuse(Path + ": " + Error);
  }
  return Contents;
}

// Appends one section to the layout. Sections are stored in the order of the calls, so MakeFile's
// sequence of calls decides their order in the file. What serves only to name the option or path
// in a refusal.
void AddSection(FILE_LAYOUT &Layout, uint8_t Type, const Bytes &Contents, const std::string &What) {
  Bytes Section;
  std::string Error;
  if (!BuildSection(Type, Contents, Section, Error)) {
    Refuse(What + ": " + Error);
  }
  Layout.Sections.push_back(Section);
}

uint8_t FileType(const std::string &Text) {
  if (Text == "peim") {
    return EFI_FV_FILETYPE_PEIM;
  }
  if (Text == "raw") {
    return EFI_FV_FILETYPE_RAW;
  }
  if (Text == "freeform") {
    return EFI_FV_FILETYPE_FREEFORM;
  }
  uint64_t Value = 0;
  const bool Hexadecimal = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  if (Hexadecimal && ToolNumber::Read(Text, 0xFF, Value) && Value != 0) {
    return static_cast<uint8_t>(Value);
  }
  BadUsage("--type " + Text + ": not peim, raw, freeform or a file type 0x01 to 0xFF");
}

Bytes MakeFile(const ARGUMENTS &Arguments) {
  if (!Arguments.Inputs.empty()) {
    BadUsage("file takes no input words (" + Arguments.Inputs[0] + "); use --te or --raw");
  }
  auto Value = [&](const char *Option) -> const std::string * {
    auto Found = Arguments.Values.find(Option);
    return Found == Arguments.Values.end() ? nullptr : &Found->second;
  };
  FILE_LAYOUT Layout;
  if (Value("--name") == nullptr) {
    BadUsage("--name GUID is missing");
  }
  std::optional<EFI_GUID> Name = ParseGuid(*Value("--name"));
  if (!Name) {
    Refuse("--name " + *Value("--name") + ": not a GUID (8-4-4-4-12 hexadecimal digits)");
  }
  Layout.Name = *Name;
  Layout.Type = Value("--type") ? FileType(*Value("--type")) : EFI_FV_FILETYPE_PEIM;
  for (const std::string &Flag : Arguments.Flags) {
    if (Flag == "--no-checksum") {
      Layout.Checksum = false;
    }
  }
  std::string Error;
  if (Value("--align") != nullptr) {
    uint64_t Alignment = 0;
    if (!ToolNumber::Read(*Value("--align"), 0xFFFFFFFF, Alignment, ToolNumber::SizeSuffix) ||
        !DataAlignmentBits(Alignment, Layout.AlignmentBits, Error)) {
      Refuse("--align " + *Value("--align") + ": not a power of two from 1 byte to 16 MiB");
    }
  }
  const bool Peim = Layout.Type == EFI_FV_FILETYPE_PEIM;
  if (Layout.Type == EFI_FV_FILETYPE_RAW) {
    for (const char *Option : {"--te", "--depex", "--ui", "--version", "--build-number"}) {
      if (Value(Option) != nullptr) {
        BadUsage(std::string("a raw file has no sections, so no ") + Option);
      }
    }
    if (Value("--raw") != nullptr) {
      Layout.Raw = ReadInput(*Value("--raw"));
    }
  } else {
    if (Peim && Value("--te") == nullptr) {
      Refuse("a PEIM needs its TE image (--te FILE)");
    }
    if (Value("--depex") != nullptr || Peim) {
      Bytes Expression;
      if (!ParseDependencyExpression(Value("--depex") ? *Value("--depex") : "TRUE END", Expression, Error)) {
        Refuse("--depex: " + Error);
      }
      AddSection(Layout, EFI_SECTION_PEI_DEPEX, Expression, "--depex");
    }
    if (Value("--te") != nullptr) {
      const Bytes Te = ReadInput(*Value("--te"));
      if (Te.size() < 40 || Te[0] != 'V' || Te[1] != 'Z') {
        Refuse(*Value("--te") + ": not a TE image (no \"VZ\" signature)");
      }
      if (Value("--align") != nullptr) {
        uint32_t Used = 0;
        for (const Bytes &Section : Layout.Sections) {
          Used = (Used + 3) / 4 * 4 + static_cast<uint32_t>(Section.size());
        }
        Bytes Pad;
        if (!TeAlignmentPad(Used, Te, FvFileDataAlignment(Layout.AlignmentBits), Pad, Error)) {
          Refuse(*Value("--te") + ": " + Error);
        }
        if (!Pad.empty()) {
          Layout.Sections.push_back(Pad);
        }
      }
      AddSection(Layout, EFI_SECTION_TE, Te, *Value("--te"));
    }
    if (Value("--raw") != nullptr) {
      AddSection(Layout, EFI_SECTION_RAW, ReadInput(*Value("--raw")), *Value("--raw"));
    }
    if (Value("--ui") != nullptr) {
      Bytes Contents;
      if (!UserInterfaceContents(*Value("--ui"), Contents, Error)) {
        Refuse("--ui: " + Error);
      }
      AddSection(Layout, EFI_SECTION_USER_INTERFACE, Contents, "--ui");
    }
    if (Value("--version") != nullptr || Value("--build-number") != nullptr) {
      uint64_t BuildNumber = 1;
      if (Value("--build-number") != nullptr && !ToolNumber::Read(*Value("--build-number"), 0xFFFF, BuildNumber)) {
        Refuse("--build-number " + *Value("--build-number") + ": not a number from 0 to 65535");
      }
      Bytes Contents;
      if (!VersionContents(static_cast<uint16_t>(BuildNumber), Value("--version") ? *Value("--version") : "",
                           Contents, Error)) {
        Refuse("--version: " + Error);
      }
      AddSection(Layout, EFI_SECTION_VERSION, Contents, "--version");
    }
  }
  Bytes File;
  // What is written must be a file that a volume can hold (a volume top file, say, must be able to end one).
  if (!BuildFile(Layout, File, Error) || !CheckFile(File, Error)) {
    Refuse(Error);
  }
  return File;
}

Bytes MakeVolume(const ARGUMENTS &Arguments, VOLUME_LAYOUT &Layout) {
  uint64_t Number = 0;
  if (auto Found = Arguments.Values.find("--size"); Found != Arguments.Values.end()) {
    if (!ToolNumber::Read(Found->second, 0xFFFFFFFF, Number, ToolNumber::SizeSuffix)) {
      Refuse("--size " + Found->second + ": not a size below 4 GiB");
    }
    Layout.Size = static_cast<uint32_t>(Number);
  }
  if (auto Found = Arguments.Values.find("--block-size"); Found != Arguments.Values.end()) {
    if (!ToolNumber::Read(Found->second, 0xFFFFFFFF, Number, ToolNumber::SizeSuffix) || Number == 0) {
      Refuse("--block-size " + Found->second + ": not a size from 1 byte to 4 GiB");
    }
    Layout.BlockSize = static_cast<uint32_t>(Number);
  }
  if (auto Found = Arguments.Values.find("--base"); Found != Arguments.Values.end()) {
    if (!ToolNumber::Read(Found->second, 0xFFFFFFFF, Number)) {
      Refuse("--base " + Found->second + ": not an address below 4 GiB");
    }
    Layout.HasBase = true;
    Layout.Base = Number;
  }
  if (Arguments.Inputs.empty()) {
    BadUsage("volume needs at least one FFS file");
  }
  Layout.Sources = Arguments.Inputs;
  for (const std::string &Path : Arguments.Inputs) {
    Bytes File = ReadInput(Path);
    std::string Error;
    if (!CheckFile(File, Error)) {
      Refuse(Path + ": not a well-formed FFS file: " + Error);
    }
    Layout.Files.push_back(std::move(File));
  }
  Bytes Volume;
  std::string Error;
  if (!BuildVolume(Layout, Volume, Error)) {
    Refuse(Error);
  }
  return Volume;
}

}  // namespace

int main(int Argc, char **Argv) {
  const std::string Mode = Argc > 1 ? Argv[1] : "";
  if (Mode == "--help" || Mode == "-h") {
    std::fputs(Usage, stdout);
    return 0;
  }
  Bytes Output;
  ARGUMENTS Arguments;
  VOLUME_LAYOUT Layout;
  if (Mode == "file") {
    Arguments = ParseArguments(Argc, Argv, {"--name", "--type", "--te", "--depex", "--raw", "--ui", "--version",
                                            "--build-number", "--align"},
                               {"--no-checksum"});
    Output = MakeFile(Arguments);
  } else if (Mode == "volume") {
    Arguments = ParseArguments(Argc, Argv, {"--size", "--block-size", "--base", "--map"}, {});
    Output = MakeVolume(Arguments, Layout);
  } else {
    BadUsage(Mode.empty() ? "no mode given" : "unknown mode " + Mode);
  }
  std::string Error;
  if (!ToolFiles::WriteReplacing(Arguments.Output, Output, Error)) {
    Refuse(Arguments.Output + ": " + Error);
  }
  if (auto Map = Arguments.Values.find("--map"); Map != Arguments.Values.end()) {
    const std::string Text = VolumeMap(Output, Layout);
    if (Map->second == "-") {
      std::fputs(Text.c_str(), stdout);
    } else if (!ToolFiles::WriteReplacing(Map->second, Bytes(Text.begin(), Text.end()), Error)) {
      Refuse(Map->second + ": " + Error + " (the volume " + Arguments.Output + " was written)");
    }
  }
  return 0;
}
