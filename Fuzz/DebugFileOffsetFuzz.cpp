// Tools/DebugFileOffset.sh as the gdb session and the fault report run it: a process given a debug file and
// a TE image. The files start as the build's own Corvale.debug and Corvale.te; the input (taken by
// FuzzedDataProvider) chooses which of them to damage and how, with up to six edits each: a byte set or
// flipped, a 32-bit value from a table of edges (0, 0x014C, 0x010B, 0x80000000, 0xFFFFFFFF...) written,
// bytes of the input written over, the file cut, or the whole file replaced by input bytes. Most edits
// fall in the headers and section tables (the first 0x400 bytes of the debug file, 0xA0 of the TE image),
// the rest anywhere.
//
// Oracle:
// - the script exits 0 or 1, never otherwise (no signal);
// - on 1 (a refusal), standard output is empty and standard error is exactly one line beginning
//   "DebugFileOffset: ";
// - on 0, standard error is empty and standard output is exactly one line "0x<hex>", whose value is the
//   offset that a reader of this target computes from the two files' headers: the debug file a PE32 for
//   i386 ("MZ", "PE\0\0", machine 0x014C, a PE32 optional header, its section table inside the file), the
//   TE image "VZ" for machine 0x014C with its section table inside the file, each with a section named
//   ".text"; the offset is the debug file's ImageBase + .text RVA less the TE's ImageBase + .text RVA,
//   at least 0 and below the debug file's SizeOfHeaders. So the script never answers where that reader
//   finds no sound offset, and where the fields that decide it are undamaged it answers the undamaged
//   pair's offset. It may refuse what the reader accepts (llvm-objdump reads more of the file), except the
//   undamaged pair, which it must answer.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFiles.h"

extern char **environ;

namespace {

using Bytes = std::vector<uint8_t>;

uint64_t Little(const Bytes &File, size_t Offset, size_t Count) {
  uint64_t Value = 0;
  for (size_t Index = Count; Index > 0; --Index) {
    Value = Value << 8 | File[Offset + Index - 1];
  }
  return Value;
}

// A section header's name is ".text", up to its first zero byte.
bool NamedText(const Bytes &File, size_t Header) {
  return std::memcmp(&File[Header], ".text", 6) == 0;
}

struct DEBUG_FACTS {
  uint64_t TextAddress;  // ImageBase + the RVA of .text
  uint32_t SizeOfHeaders;
};

std::optional<DEBUG_FACTS> ReadDebugFile(const Bytes &File) {
  if (File.size() < 0x40 || File[0] != 'M' || File[1] != 'Z') {
    return std::nullopt;
  }
  const uint64_t Pe = Little(File, 0x3C, 4);
  if (Pe + 24 > File.size() || std::memcmp(&File[Pe], "PE\0\0", 4) != 0 || Little(File, Pe + 4, 2) != 0x014C) {
    return std::nullopt;
  }
  const uint64_t Sections = Little(File, Pe + 6, 2);
  const uint64_t OptionalSize = Little(File, Pe + 20, 2);
  const uint64_t Optional = Pe + 24;
  if (OptionalSize < 96 || Optional + OptionalSize > File.size() || Little(File, Optional, 2) != 0x010B) {
    return std::nullopt;
  }
  const uint64_t Table = Optional + OptionalSize;
  if (Table + 40 * Sections > File.size()) {
    return std::nullopt;
  }
  for (uint64_t Index = 0; Index < Sections; ++Index) {
    if (NamedText(File, Table + 40 * Index)) {
      return DEBUG_FACTS{Little(File, Optional + 28, 4) + Little(File, Table + 40 * Index + 12, 4),
                         static_cast<uint32_t>(Little(File, Optional + 60, 4))};
    }
  }
  return std::nullopt;
}

struct TE_FACTS {
  uint64_t ImageBase;
  uint32_t TextRva;
};

std::optional<TE_FACTS> ReadTe(const Bytes &File) {
  if (File.size() < 40 || File[0] != 'V' || File[1] != 'Z' || Little(File, 2, 2) != 0x014C) {
    return std::nullopt;
  }
  const size_t Sections = File[4];
  if (40 + 40 * Sections > File.size()) {
    return std::nullopt;
  }
  for (size_t Index = 0; Index < Sections; ++Index) {
    if (NamedText(File, 40 + 40 * Index)) {
      return TE_FACTS{Little(File, 16, 8), static_cast<uint32_t>(Little(File, 40 + 40 * Index + 12, 4))};
    }
  }
  return std::nullopt;
}

// The offset the reader finds sound for the pair, if any.
std::optional<uint64_t> SoundOffset(const Bytes &Debug, const Bytes &Te) {
  const std::optional<DEBUG_FACTS> DebugFacts = ReadDebugFile(Debug);
  const std::optional<TE_FACTS> TeFacts = ReadTe(Te);
  if (!DebugFacts || !TeFacts) {
    return std::nullopt;
  }
  if (TeFacts->ImageBase > DebugFacts->TextAddress ||
      DebugFacts->TextAddress - TeFacts->ImageBase < TeFacts->TextRva) {
    return std::nullopt;  // negative
  }
  const uint64_t Offset = DebugFacts->TextAddress - TeFacts->ImageBase - TeFacts->TextRva;
  if (Offset >= DebugFacts->SizeOfHeaders) {
    return std::nullopt;
  }
  return Offset;
}

// Up to six edits of File, each chosen by the input.
void Damage(FuzzedDataProvider &Input, Bytes &File, size_t HeaderArea) {
  static const uint32_t Values[] = {0, 1, 0x014C, 0x010B, 0x020B, 0x8664, 0x5A56, 0x4550, 0x7F, 0x80, 0xFF,
                                    0x118, 0x300, 0x1000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFE00};
  const unsigned Edits = Input.ConsumeIntegralInRange<unsigned>(1, 6);
  for (unsigned Edit = 0; Edit < Edits; ++Edit) {
    const uint8_t Kind = Input.ConsumeIntegral<uint8_t>();
    const size_t Area = (Kind & 0x80) != 0 || File.size() < HeaderArea ? File.size() : HeaderArea;
    const size_t Offset = Area == 0 ? 0 : Input.ConsumeIntegralInRange<size_t>(0, Area - 1);
    switch (Kind % 6) {
      case 0:
        if (Offset < File.size()) {
          File[Offset] = Input.ConsumeIntegral<uint8_t>();
        }
        break;
      case 1:
        if (Offset < File.size()) {
          File[Offset] ^= 1u << Input.ConsumeIntegralInRange<unsigned>(0, 7);
        }
        break;
      case 2: {
        const uint32_t Value = Values[Input.ConsumeIntegralInRange<size_t>(0, std::size(Values) - 1)];
        for (size_t Index = 0; Index < 4 && Offset + Index < File.size(); ++Index) {
          File[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
        }
        break;
      }
      case 3: {
        const Bytes Over = Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(1, 16));
        for (size_t Index = 0; Index < Over.size() && Offset + Index < File.size(); ++Index) {
          File[Offset + Index] = Over[Index];
        }
        break;
      }
      case 4:
        File.resize(Offset);
        break;
      default:
        File = Input.ConsumeBytes<uint8_t>(Input.ConsumeIntegralInRange<size_t>(0, 0x800));
        break;
    }
  }
}

struct RUN_RESULT {
  int ExitStatus;  // -1 when the script did not exit by itself
  std::string Output;
  std::string Messages;
};

RUN_RESULT Run(const std::string &Debug, const std::string &Te, const std::string &Folder) {
  std::string Program = DEBUG_FILE_OFFSET_SCRIPT;
  std::vector<std::string> Words = {Program, Debug, Te};
  std::vector<char *> Argv;
  for (std::string &Word : Words) {
    Argv.push_back(Word.data());
  }
  Argv.push_back(nullptr);
  const std::string OutputPath = Folder + "/stdout", MessagesPath = Folder + "/stderr";
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&Actions, 2, MessagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t Child = 0;
  const int Spawned = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  FUZZ_CHECK(Spawned == 0, "cannot start %s", Program.c_str());
  int Status = 0;
  pid_t Waited;
  while ((Waited = waitpid(Child, &Status, 0)) == -1 && errno == EINTR) {
    // libFuzzer's timer ticks every second
  }
  FUZZ_CHECK(Waited == Child, "cannot wait for the script");
  const Bytes Output = ReadFile(OutputPath), Messages = ReadFile(MessagesPath);
  return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, std::string(Output.begin(), Output.end()),
          std::string(Messages.begin(), Messages.end())};
}

std::string Printable(const std::string &Text) {
  std::string Shown;
  for (char Character : Text.substr(0, 300)) {
    Shown += Character >= 0x20 && Character < 0x7F ? Character : '.';
  }
  return Shown;
}

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%" PRIx64 "\n", Value);
  return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const Bytes RealDebug = ReadFile(CORVALE_DEBUG_FILE);
  static const Bytes RealTe = ReadFile(CORVALE_TE_FILE);
  static const std::optional<uint64_t> RealOffset = SoundOffset(RealDebug, RealTe);
  FUZZ_CHECK(RealOffset.has_value(), "the build's own files (%s, %s) give no sound offset", CORVALE_DEBUG_FILE,
             CORVALE_TE_FILE);

  FuzzedDataProvider Input(Data, Size);
  const uint8_t Control = Input.ConsumeIntegral<uint8_t>();
  Bytes Debug = RealDebug, Te = RealTe;
  if ((Control & 1) != 0) {
    Damage(Input, Debug, 0x400);
  }
  if ((Control & 2) != 0) {
    Damage(Input, Te, 0xA0);
  }
  const WORK_FOLDER Folder("DebugFileOffsetFuzz");
  const std::string DebugPath = Folder.Path + "/Corvale.debug", TePath = Folder.Path + "/Corvale.te";
  WriteFile(DebugPath, Debug);
  WriteFile(TePath, Te);
  const RUN_RESULT Result = Run((Control & 4) != 0 ? Folder.Path + "/Missing.debug" : DebugPath, TePath, Folder.Path);
  const bool Missing = (Control & 4) != 0;

  FUZZ_CHECK(Result.ExitStatus == 0 || Result.ExitStatus == 1, "the script ended with the status %d:\n%s",
             Result.ExitStatus, Printable(Result.Messages).c_str());
  if (Result.ExitStatus == 1) {
    FUZZ_CHECK(Result.Output.empty(), "a refusal wrote to standard output: %s", Printable(Result.Output).c_str());
    FUZZ_CHECK(Result.Messages.rfind("DebugFileOffset: ", 0) == 0 && Result.Messages.size() > 18 &&
                   Result.Messages.find('\n') == Result.Messages.size() - 1,
               "a refusal is not one \"DebugFileOffset: \" line: %s", Printable(Result.Messages).c_str());
    FUZZ_CHECK(Missing || Debug != RealDebug || Te != RealTe, "the build's own files refused: %s",
               Printable(Result.Messages).c_str());
    return 0;
  }
  FUZZ_CHECK(Result.Messages.empty(), "an answer with messages: %s", Printable(Result.Messages).c_str());
  FUZZ_CHECK(!Missing, "an answer for a debug file that does not exist: %s", Printable(Result.Output).c_str());
  const std::optional<uint64_t> Sound = SoundOffset(Debug, Te);
  FUZZ_CHECK(Sound.has_value(), "the answer %s where the headers give no sound offset",
             Printable(Result.Output).c_str());
  FUZZ_CHECK(Result.Output == Hex(*Sound), "the answer %s, where the headers give %s", Printable(Result.Output).c_str(),
             Printable(Hex(*Sound)).c_str());
  return 0;
}
