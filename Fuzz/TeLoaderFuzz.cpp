// The harness's TE loader on mutated TE images. The input is the TE file; its last byte also picks the
// load area (mostly a roomy one, sometimes one too small for the page in front of the image, sometimes
// an image linked for the very base the loader picks, which moves it on by a page).
//
// Oracle:
// - nothing outside the area is touched: the area is an exact allocation between poisoned guards;
// - a refused image leaves the area either untouched or exactly as a load of the same file without
//   relocations leaves it (the refusal came before any fix-up);
// - a loaded image differs from that load without relocations only in the words its HIGHLOW entries
//   name, each (when no two overlap) by the difference between its base and ImageBase; the header, the
//   entry point and the end it reports lie in the area.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "TeLoader.h"

namespace {

// Comparisons of whole areas, kept out of the coverage and the memcmp hooks that would make every
// input cost milliseconds.
__attribute__((no_sanitize("address", "undefined", "coverage"))) bool Same(const std::vector<UINT8> &First,
                                                                          const std::vector<UINT8> &Second) {
  if (First.size() != Second.size()) {
    return false;
  }
  for (size_t Index = 0; Index < First.size(); ++Index) {
    if (First[Index] != Second[Index]) {
      return false;
    }
  }
  return true;
}

__attribute__((no_sanitize("address", "undefined", "coverage"))) bool AllUntouched(const std::vector<UINT8> &Bytes) {
  for (UINT8 Byte : Bytes) {
    if (Byte != 0xEE) {
      return false;
    }
  }
  return true;
}

// The first byte that differs between the two areas where Covered is 0, or the areas' size.
__attribute__((no_sanitize("address", "undefined", "coverage"))) UINT32 FirstChangeOutside(
    const std::vector<UINT8> &First, const std::vector<UINT8> &Second, const std::vector<UINT8> &Covered) {
  for (size_t Index = 0; Index < First.size(); ++Index) {
    if (First[Index] != Second[Index] && Covered[Index] == 0) {
      return static_cast<UINT32>(Index);
    }
  }
  return static_cast<UINT32>(First.size());
}

constexpr UINT32 PageSize = 0x1000;
constexpr UINT32 GuardSize = 0x1000;
constexpr UINT8 Untouched = 0xEE;

// The load area: AreaSize bytes between two poisoned guards, filled with Untouched.
class LOAD_AREA {
 public:
  explicit LOAD_AREA(UINT32 AreaSize) : Size(AreaSize), Memory(GuardSize + AreaSize + GuardSize, Untouched) {
    ASAN_POISON_MEMORY_REGION(Memory.data(), GuardSize);
    ASAN_POISON_MEMORY_REGION(Memory.data() + GuardSize + Size, GuardSize);
  }
  ~LOAD_AREA() { ASAN_UNPOISON_MEMORY_REGION(Memory.data(), Memory.size()); }
  UINT8 *Start() { return Memory.data() + GuardSize; }
  UINT32 Address() { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(Start())); }
  std::vector<UINT8> Contents() { return std::vector<UINT8>(Start(), Start() + Size); }
  void Refill() { std::memset(Start(), Untouched, Size); }
  UINT32 Size;

 private:
  std::vector<UINT8> Memory;
};

struct RESULT {
  bool Loaded;
  TE_LOADED_IMAGE Image;
  const char *Reason;
  std::vector<UINT8> Area;
};

RESULT Load(const std::vector<UINT8> &File, LOAD_AREA &Area) {
  Area.Refill();
  RESULT Result{};
  Result.Loaded = TeLoadImage(File.data(), static_cast<UINT32>(File.size()), Area.Address(), Area.Size,
                              &Result.Image, &Result.Reason);
  Result.Area = Area.Contents();
  FUZZ_CHECK(Result.Loaded || Result.Reason != nullptr, "refused without a reason");
  return Result;
}

UINT16 Get16(const UINT8 *At) { return static_cast<UINT16>(At[0] | At[1] << 8); }
UINT32 Get32(const UINT8 *At) { return Get16(At) | static_cast<UINT32>(Get16(At + 2)) << 16; }


// The HIGHLOW targets of the relocation entries as the loaded image holds them (area offsets).
std::vector<UINT32> FixUpTargets(const std::vector<UINT8> &Area, UINT32 Base, UINT32 Directory, UINT32 Size) {
  std::vector<UINT32> Targets;
  for (UINT32 Offset = 0; Offset + 8 <= Size;) {
    const UINT32 PageRva = Get32(&Area[Base + Directory + Offset]);
    const UINT32 BlockSize = Get32(&Area[Base + Directory + Offset + 4]);
    FUZZ_CHECK(BlockSize >= 8 && BlockSize <= Size - Offset, "a loaded image has a bad relocation block");
    for (UINT32 Entry = Offset + 8; Entry + 2 <= Offset + BlockSize; Entry += 2) {
      const UINT16 Value = Get16(&Area[Base + Directory + Entry]);
      if (Value >> 12 == 3) {
        Targets.push_back(Base + PageRva + (Value & 0x0FFF));
      }
    }
    Offset += BlockSize;
  }
  return Targets;
}

void CheckLoaded(const RESULT &Loaded, const RESULT &Plain, LOAD_AREA &Area, const std::vector<UINT8> &File) {
  FUZZ_CHECK(Plain.Loaded, "an image loads with its relocations but not without them: %s", Plain.Reason);
  const UINT32 Start = Area.Address();
  const TE_LOADED_IMAGE &Image = Loaded.Image;
  FUZZ_CHECK(Image.RuntimeBase == Plain.Image.RuntimeBase, "the base depends on the relocations");
  FUZZ_CHECK(Image.HeaderAddress >= Start && Image.ImageEnd <= Start + Area.Size &&
                 Image.HeaderAddress + 40 <= Image.ImageEnd,
             "the image reported outside its area");
  FUZZ_CHECK(Image.EntryPoint >= Image.RuntimeBase && Image.EntryPoint < Image.ImageEnd,
             "the entry point lies outside the image");
  FUZZ_CHECK(std::memcmp(&Loaded.Area[Image.HeaderAddress - Start], File.data(), 24) == 0,
             "the TE header was not copied");

  const UINT32 Base = Image.RuntimeBase - Start;
  const UINT32 Directory = Get32(&File[24]), Size = Get32(&File[28]);
  const std::vector<UINT32> Targets = Size == 0 ? std::vector<UINT32>() : FixUpTargets(Plain.Area, Base, Directory, Size);
  FUZZ_CHECK(Image.RelocationsApplied == Targets.size(), "%u fix-ups applied, the entries name %zu",
             Image.RelocationsApplied, Targets.size());
  std::vector<UINT8> Covered(Area.Size, 0);
  for (UINT32 Target : Targets) {
    for (UINT32 Byte = 0; Byte < 4; ++Byte) {
      FUZZ_CHECK(Target + Byte < Area.Size, "a fix-up target lies outside the area");
      ++Covered[Target + Byte];
    }
  }
  const UINT32 Stray = FirstChangeOutside(Loaded.Area, Plain.Area, Covered);
  FUZZ_CHECK(Stray == Area.Size, "byte 0x%X of the area changed, although no fix-up names it", Stray);
  const UINT32 Adjustment = Image.RuntimeBase - static_cast<UINT32>(Get32(&File[16]));
  for (UINT32 Target : Targets) {
    bool Alone = true;
    for (UINT32 Byte = 0; Byte < 4; ++Byte) {
      Alone = Alone && Covered[Target + Byte] == 1;
    }
    if (Alone) {
      FUZZ_CHECK(Get32(&Loaded.Area[Target]) == Get32(&Plain.Area[Target]) + Adjustment,
                 "the word at 0x%X was not moved by the adjustment", Target);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1 || Size > 0x100000) {
    return 0;
  }
  std::vector<UINT8> File(Data, Data + Size);
  const UINT8 Choice = File.back() % 16;
  static const UINT32 SmallAreas[] = {0, 0x800, 0xFFF, 0x1000, 0x1800, 0x2FFF};
  LOAD_AREA Area(Choice < 10 ? 0x6000 : SmallAreas[Choice - 10]);
  if ((Choice == 14 || Choice == 9) && File.size() >= 24) {
    // Linked for the base the loader picks: it must move the image on by a page, or refuse.
    const UINT32 Picked = Area.Address() + PageSize;
    std::memcpy(&File[16], &Picked, 4);
    std::memset(&File[20], 0, 4);
  }

  const RESULT Loaded = Load(File, Area);
  std::vector<UINT8> WithoutRelocations = File;
  if (File.size() >= 32) {
    std::memset(&WithoutRelocations[28], 0, 4);  // the relocation directory's size
  }
  RESULT Plain = Load(WithoutRelocations, Area);
  if (Plain.Loaded) {
    // As the loaded header holds it with relocations.
    std::memcpy(&Plain.Area[Plain.Image.HeaderAddress - Area.Address() + 28], &File[28], 4);
  }

  if (!Loaded.Loaded) {
    const bool AsLoaded = Plain.Loaded && Same(Loaded.Area, Plain.Area);
    FUZZ_CHECK(AllUntouched(Loaded.Area) || AsLoaded, "refused (%s), the area was left half-done", Loaded.Reason);
    return 0;
  }
  CheckLoaded(Loaded, Plain, Area, File);
  return 0;
}
