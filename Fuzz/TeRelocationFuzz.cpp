// The two readers of a TE image's base relocations on one mutated TE file: the harness's loader, which
// copies the image into a load area and applies them there, and FfsBuild's rebase, which applies them to
// the file for the same base, as a volume built with --base holds it. The seeds are images whose
// directory reaches past its section's VirtualSize, lies in memory that the file does not fill, or is
// sound (the build's Corvale.te, the tests' small image).
//
// Oracle, for an image that both can take (its sections at their RVAs in the file with no memory past
// their bytes, so that the rebase can run it in place; one that the loader loads without its
// relocations; a directory that is there; linked for another base than the loader's):
// - the loader and the rebase refuse alike or accept alike;
// - when both accept, every byte that a section takes from the file (its raw data, no further than its
//   VirtualSize) reads the same in the loaded image and in the rebased file. A fix-up whose 4 bytes reach
//   outside those bytes (a gap between sections, the padding past VirtualSize) is left out: there the
//   loader holds zeros and the file whatever it holds, before any relocation, and the carry of the addition
//   carries that difference into the bytes beside it.
#include <FfsImage.h>
#include <TeRebase.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "TeLoader.h"

namespace {

constexpr UINT32 PageSize = 0x1000;
constexpr UINT32 AreaSize = 0x8000;

UINT16 Get16(const UINT8 *At) { return static_cast<UINT16>(At[0] | At[1] << 8); }
UINT32 Get32(const UINT8 *At) { return Get16(At) | static_cast<UINT32>(Get16(At + 2)) << 16; }

struct SECTION {
  UINT32 Rva;
  UINT32 FileBytes;  // what the section takes from the file from its RVA on
};

// The sections, read here from the header; empty when the table is not in the file.
std::vector<SECTION> Sections(const std::vector<UINT8> &File) {
  std::vector<SECTION> List;
  const UINT32 Count = File[4];
  if (File.size() < 40 + 40 * Count) {
    return List;
  }
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const UINT8 *Header = &File[40 + 40 * Index];
    const UINT32 VirtualSize = Get32(Header + 8), RawSize = Get32(Header + 16);
    List.push_back({Get32(Header + 12), VirtualSize != 0 && VirtualSize < RawSize ? VirtualSize : RawSize});
  }
  return List;
}

bool InFileBytes(const std::vector<SECTION> &List, uint64_t Rva) {
  for (const SECTION &Section : List) {
    if (Rva >= Section.Rva && Rva < static_cast<uint64_t>(Section.Rva) + Section.FileBytes) {
      return true;
    }
  }
  return false;
}

// The RVAs of the 32-bit fix-ups that the directory names, read from the file as far as it is well formed.
std::vector<uint64_t> FixUps(const std::vector<UINT8> &File, UINT32 Strip) {
  std::vector<uint64_t> Targets;
  const UINT32 Rva = Get32(&File[24]), Size = Get32(&File[28]);
  if (Rva < Strip || static_cast<uint64_t>(Rva) - Strip + Size > File.size()) {
    return Targets;
  }
  const UINT8 *Directory = &File[Rva - Strip];
  for (UINT32 Offset = 0; Offset + 8 <= Size;) {
    const UINT32 Page = Get32(Directory + Offset), BlockSize = Get32(Directory + Offset + 4);
    if (BlockSize < 8 || BlockSize > Size - Offset) {
      break;
    }
    for (UINT32 Entry = Offset + 8; Entry + 2 <= Offset + BlockSize; Entry += 2) {
      const UINT16 Value = Get16(Directory + Entry);
      if (Value >> 12 == 3) {
        Targets.push_back(static_cast<uint64_t>(Page) + (Value & 0x0FFF));
      }
    }
    Offset += BlockSize;
  }
  return Targets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 40 || Size > 0x10000) {
    return 0;
  }
  const std::vector<UINT8> File(Data, Data + Size);
  std::vector<UINT8> Area(AreaSize, 0xEE);
  const UINT32 AreaAddress = static_cast<UINT32>(reinterpret_cast<uintptr_t>(Area.data()));
  TE_LOADED_IMAGE Image{};
  const char *LoadReason = nullptr;
  const bool Loaded = TeLoadImage(File.data(), static_cast<UINT32>(File.size()), AreaAddress, AreaSize, &Image,
                                  &LoadReason);

  // What the loader does without the relocations decides whether it takes the image at all, and its base.
  std::vector<UINT8> Plain = File;
  std::memset(&Plain[28], 0, 4);
  std::vector<UINT8> PlainArea(AreaSize, 0xEE);
  TE_LOADED_IMAGE PlainImage{};
  const char *PlainReason = nullptr;
  if (!TeLoadImage(Plain.data(), static_cast<UINT32>(Plain.size()),
                   static_cast<UINT32>(reinterpret_cast<uintptr_t>(PlainArea.data())), AreaSize, &PlainImage,
                   &PlainReason)) {
    return 0;
  }
  const UINT32 StrippedSize = Get16(&File[6]);
  UINT32 Base = AreaAddress + PageSize;
  if (Get32(&File[16]) == Base && Get32(&File[20]) == 0) {
    Base += PageSize;
  }
  uint64_t InPlaceBase = 0;
  uint32_t Alignment = 0;
  std::string Error;
  const uint64_t HeaderAddress = static_cast<uint64_t>(Base) + StrippedSize - 40;
  if (Get32(&File[28]) == 0 || !FfsImage::TeRunsAt(File.data(), File.size(), HeaderAddress, InPlaceBase, Alignment, Error)) {
    return 0;
  }
  std::vector<UINT8> Rebased = File;
  const bool RebasedOk = FfsImage::RebaseTe(Rebased.data(), Rebased.size(), HeaderAddress, Error);
  FUZZ_CHECK(Loaded == RebasedOk, "the loader %s and the rebase %s", Loaded ? "loads it" : LoadReason,
             RebasedOk ? "rebases it" : Error.c_str());
  if (!Loaded) {
    return 0;
  }
  FUZZ_CHECK(Image.RuntimeBase == Base, "the loader put the image at 0x%08X, not 0x%08X", Image.RuntimeBase, Base);

  const UINT32 Strip = StrippedSize - 40;
  const std::vector<SECTION> List = Sections(File);
  std::vector<bool> Compared(File.size() + Strip + 4, false);
  for (const SECTION &Section : List) {
    for (uint64_t Rva = Section.Rva; Rva < static_cast<uint64_t>(Section.Rva) + Section.FileBytes && Rva < Compared.size(); ++Rva) {
      Compared[Rva] = true;
    }
  }
  for (uint64_t Target : FixUps(File, Strip)) {
    bool Whole = true;
    for (uint64_t Byte = Target; Byte < Target + 4; ++Byte) {
      Whole = Whole && InFileBytes(List, Byte);
    }
    for (uint64_t Byte = Target; !Whole && Byte < Target + 4 && Byte < Compared.size(); ++Byte) {
      Compared[Byte] = false;
    }
  }
  const UINT8 *Memory = reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Base));
  for (UINT32 Rva = 0; Rva < Compared.size(); ++Rva) {
    if (Compared[Rva] && Memory[Rva] != Rebased[Rva - Strip]) {
      const UINT32 Word = Rva & ~3u;
      FUZZ_CHECK(false, "RVA 0x%X: load 0x%08X, rebased 0x%08X", Rva, Get32(Memory + Word),
                 Word >= Strip && Word - Strip + 4 <= Rebased.size() ? Get32(&Rebased[Word - Strip]) : 0u);
    }
  }
  return 0;
}
