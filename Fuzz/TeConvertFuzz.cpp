// TeConvert on mutated PE32 files, through its files as the build runs it: the input is written to a file,
// and when its size is even an older output file is already there.
//
// Oracle:
// - a refusal says what is wrong and leaves the output folder as it was (no new file, no partial file,
//   an older output unchanged);
// - an accepted image gives exactly one output, a TE image whose header starts "VZ" and whose bytes from
//   40 on are the input's from StrippedSize on, and which the harness's TE loader accepts in an area as
//   large as its sections need: the converter refuses what that loader refuses; loaded without its
//   fix-ups, each section holds the PE32 file's bytes at its RVA (the image runs where it lies);
// - the loader agrees with the converter on every relocation: walked here on their own, each HIGHLOW
//   entry's page and offset, added without wrapping round 2^32, give 4 bytes inside the loaded image, and
//   the image loaded with its fix-ups equals the one loaded without them with each fix-up added here.
#include <dirent.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ConvertFile.h"
#include "FuzzCheck.h"
#include "TeLoader.h"

namespace {

constexpr uint32_t PageSize = 0x1000;
constexpr uint32_t LargestCheckedArea = 0x1000000;  // images that need more are not loaded here

// A folder of its own for one input, in memory-backed storage when there is some, removed with the object
// (libFuzzer may end the process without running exit handlers, so nothing is left for the end).
class WORK_FOLDER {
 public:
  WORK_FOLDER() {
    const std::string Memory = "/dev/shm";  // where the converter's fsync costs nothing
    Path = (access(Memory.c_str(), W_OK) == 0 ? Memory : std::filesystem::temp_directory_path().string()) +
           "/TeConvertFuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(Path.data()) != nullptr, "cannot make a work folder");
  }
  ~WORK_FOLDER() { std::filesystem::remove_all(Path); }
  std::string Path;
};

std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream Input(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &Path, const uint8_t *Data, size_t Size) {
  std::ofstream Output(Path, std::ios::binary | std::ios::trunc);
  Output.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
}

std::set<std::string> Listing(const std::string &Folder) {
  std::set<std::string> Names;
  DIR *Directory = opendir(Folder.c_str());
  FUZZ_CHECK(Directory != nullptr, "cannot list %s", Folder.c_str());
  while (const dirent *Entry = readdir(Directory)) {
    if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0) {
      Names.insert(Entry->d_name);
    }
  }
  closedir(Directory);
  return Names;
}

uint32_t Get32(const std::vector<uint8_t> &Bytes, size_t Offset) {
  uint32_t Value;
  std::memcpy(&Value, &Bytes[Offset], 4);
  return Value;
}

// The bytes a loader needs for the TE image: its headers and every section, from its own section table.
uint64_t Extent(const std::vector<uint8_t> &Te) {
  const uint32_t Sections = Te[4];
  const uint32_t Delta = static_cast<uint32_t>(Te[6] | Te[7] << 8) - 40;
  uint64_t End = static_cast<uint64_t>(Delta) + 40 + 40 * Sections;
  for (uint32_t Index = 0; Index < Sections; ++Index) {
    const size_t Header = 40 + 40 * Index;
    const uint32_t VirtualSize = Get32(Te, Header + 8), Rva = Get32(Te, Header + 12), Raw = Get32(Te, Header + 16);
    End = std::max<uint64_t>(End, static_cast<uint64_t>(Rva) + std::max(VirtualSize, Raw));
  }
  return End;
}

// The relocations of the image loaded without its fix-ups at Image, walked and applied here on their own
// (the converter has checked every block's size), give what the loader gave with its fix-ups, Relocated.
void CheckFixUps(const std::vector<uint8_t> &Te, const TE_LOADED_IMAGE &Image, const std::vector<uint8_t> &Relocated) {
  const uint32_t Delta = static_cast<uint32_t>(Te[6] | Te[7] << 8) - 40;
  const uint64_t ImageStart = Delta + 40 + 40 * static_cast<uint64_t>(Te[4]);  // past the section table
  const uint64_t ImageEnd = Image.ImageEnd - Image.RuntimeBase;
  const uint32_t Directory = Get32(Te, 24), DirectorySize = Get32(Te, 28);
  const uint32_t Adjustment = Image.RuntimeBase - Get32(Te, 16);
  std::vector<uint8_t> Expected(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Image.HeaderAddress)),
                                reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Image.ImageEnd)));
  std::memcpy(&Expected[28], &Te[28], 4);  // the header copied with the image: its relocations were taken out
  auto At = [&](uint64_t Rva) { return &Expected[static_cast<size_t>(Rva - Delta)]; };
  for (uint64_t Block = Directory; Block + 8 <= static_cast<uint64_t>(Directory) + DirectorySize;) {
    FUZZ_CHECK(Block >= ImageStart && Block + 8 <= ImageEnd, "a relocation block lies outside the image");
    uint32_t Page, BlockSize;
    std::memcpy(&Page, At(Block), 4);
    std::memcpy(&BlockSize, At(Block + 4), 4);
    FUZZ_CHECK(BlockSize >= 8 && Block + BlockSize <= static_cast<uint64_t>(Directory) + DirectorySize,
               "an accepted relocation block has the size %u", BlockSize);
    for (uint64_t Entry = Block + 8; Entry < Block + BlockSize; Entry += 2) {
      uint16_t Value;
      std::memcpy(&Value, At(Entry), 2);
      if (Value >> 12 == 0) {
        continue;
      }
      FUZZ_CHECK(Value >> 12 == 3, "an accepted relocation has the type %u", Value >> 12);
      const uint64_t Target = static_cast<uint64_t>(Page) + (Value & 0x0FFF);
      FUZZ_CHECK(Target <= 0xFFFFFFFF, "an accepted relocation's page 0x%X and offset 0x%X wrap round 2^32", Page,
                 Value & 0x0FFF);
      FUZZ_CHECK(Target >= ImageStart && Target + 4 <= ImageEnd,
                 "an accepted relocation adjusts 0x%llX, outside the image", static_cast<unsigned long long>(Target));
      uint32_t Word;
      std::memcpy(&Word, At(Target), 4);
      Word += Adjustment;
      std::memcpy(At(Target), &Word, 4);
    }
    Block += BlockSize;
  }
  FUZZ_CHECK(Expected == Relocated, "the loader's fix-ups differ from the relocations applied one by one");
}

void CheckAccepted(const std::vector<uint8_t> &Pe, const std::vector<uint8_t> &Te) {
  FUZZ_CHECK(Te.size() >= 40 && Te[0] == 'V' && Te[1] == 'Z', "the output is no TE image");
  const uint32_t StrippedSize = static_cast<uint32_t>(Te[6] | Te[7] << 8);
  FUZZ_CHECK(StrippedSize >= 40 && StrippedSize <= Pe.size() && Te.size() == 40 + Pe.size() - StrippedSize &&
                 std::memcmp(Te.data() + 40, Pe.data() + StrippedSize, Pe.size() - StrippedSize) == 0,
             "the TE image is not the PE32 file from StrippedSize on");
  FUZZ_CHECK(Te.size() >= 40 + 40 * static_cast<size_t>(Te[4]), "the section table is cut off");
  const uint64_t Needed = Extent(Te);
  if (Needed > LargestCheckedArea) {
    return;
  }
  std::vector<uint8_t> Area(static_cast<size_t>(Needed) + 3 * PageSize);
  TE_LOADED_IMAGE Image{};
  const char *Reason = nullptr;
  const bool Loaded = TeLoadImage(Te.data(), static_cast<UINT32>(Te.size()),
                                  static_cast<UINT32>(reinterpret_cast<uintptr_t>(Area.data())),
                                  static_cast<UINT32>(Area.size()), &Image, &Reason);
  FUZZ_CHECK(Loaded, "TeConvert accepted an image that the loader refuses: %s", Reason);
  const uint8_t *const Start = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Image.HeaderAddress));
  const std::vector<uint8_t> Relocated(Start, reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Image.ImageEnd)));
  const TE_LOADED_IMAGE WithFixUps = Image;

  // Loaded again without its fix-ups, every section holds at its RVA the PE32 file's bytes at its offset.
  std::vector<uint8_t> Unrelocated = Te;
  std::memset(&Unrelocated[28], 0, 4);
  std::fill(Area.begin(), Area.end(), 0xEE);
  FUZZ_CHECK(TeLoadImage(Unrelocated.data(), static_cast<UINT32>(Unrelocated.size()),
                         static_cast<UINT32>(reinterpret_cast<uintptr_t>(Area.data())),
                         static_cast<UINT32>(Area.size()), &Image, &Reason),
             "the image loads with its fix-ups but not without them: %s", Reason);
  const uint8_t *Base = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Image.RuntimeBase));
  for (uint32_t Index = 0; Index < Te[4]; ++Index) {
    const size_t Header = StrippedSize + 40 * Index;  // the PE32's own section table
    const uint32_t VirtualSize = Get32(Pe, Header + 8), Rva = Get32(Pe, Header + 12);
    const uint32_t Raw = Get32(Pe, Header + 16), Offset = Get32(Pe, Header + 20);
    const uint32_t Length = VirtualSize != 0 && VirtualSize < Raw ? VirtualSize : Raw;
    FUZZ_CHECK(Length == 0 || (static_cast<uint64_t>(Offset) + Length <= Pe.size() &&
                               std::memcmp(Base + Rva, Pe.data() + Offset, Length) == 0),
               "section %u does not hold the PE32's bytes at its RVA once loaded", Index + 1);
  }
  FUZZ_CHECK(Image.HeaderAddress == WithFixUps.HeaderAddress && Image.ImageEnd == WithFixUps.ImageEnd,
             "the image loads at another place without its fix-ups");
  CheckFixUps(Te, Image, Relocated);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const WORK_FOLDER Folder;
  const std::string Input = Folder.Path + "/Input.efi";
  const std::string Outputs = Folder.Path + "/out";
  const std::string Output = Outputs + "/Output.te";
  WriteFile(Input, Data, Size);
  FUZZ_CHECK(mkdir(Outputs.c_str(), 0755) == 0, "cannot make the output folder");
  const bool HadOutput = Size % 2 == 0;
  const std::vector<uint8_t> Older(100, 0x5A);
  if (HadOutput) {
    WriteFile(Output, Older.data(), Older.size());
  }

  std::string Message;
  const bool Converted = ConvertFile(Input.c_str(), Output.c_str(), Message);
  const std::set<std::string> After = Listing(Outputs);
  if (!Converted) {
    FUZZ_CHECK(!Message.empty(), "refused without a message");
    FUZZ_CHECK(After == (HadOutput ? std::set<std::string>{"Output.te"} : std::set<std::string>{}),
               "a refusal (%s) changed the output folder", Message.c_str());
    FUZZ_CHECK(!HadOutput || ReadFile(Output) == Older, "a refusal (%s) changed the older output", Message.c_str());
    return 0;
  }
  FUZZ_CHECK(After == std::set<std::string>{"Output.te"}, "the conversion left other files beside its output");
  CheckAccepted(std::vector<uint8_t>(Data, Data + Size), ReadFile(Output));
  return 0;
}
