// The harness's TE loader on small hand-built images: where sections land, the relocation arithmetic,
// and every refusal, which must leave the image unrelocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TeInPlace.h"
#include "TeLoader.h"

namespace {

constexpr UINT32 StrippedSize = 0x100;  // RVA R lies at TE file offset R - 0xD8
constexpr UINT32 Delta = StrippedSize - 40;
constexpr UINT64 LinkedBase = 0x10000;
constexpr UINT32 CodeRva = 0x200;
constexpr UINT32 CodeSize = 0x40;
constexpr UINT32 CodeVirtualSize = 0x60;  // 0x20 bytes past the file's data, to be zeroed
constexpr UINT32 RelocRva = 0x260;
constexpr UINT32 FixedOffset = 0x10;      // the absolute address inside the code section
constexpr UINT32 LoadAreaSize = 0x4000;

void Put16(std::vector<UINT8> &File, size_t Offset, UINT16 Value) { std::memcpy(&File[Offset], &Value, 2); }
void Put32(std::vector<UINT8> &File, size_t Offset, UINT32 Value) { std::memcpy(&File[Offset], &Value, 4); }
UINT32 Get32(const UINT8 *At) {
  UINT32 Value;
  std::memcpy(&Value, At, 4);
  return Value;
}

// A TE image with a code section (an absolute address at FixedOffset, the entry point at its start) and a
// relocation section with one block: a HIGHLOW entry for that address, then the given entries.
struct TE_IMAGE_BUILDER {
  std::vector<UINT16> ExtraEntries;
  UINT32 BlockSize = 0;  // 0: the right size
  UINT64 ImageBase = LinkedBase;
  std::vector<UINT8> Build() const {
    std::vector<UINT16> Entries = {static_cast<UINT16>(0x3000 | FixedOffset)};
    Entries.insert(Entries.end(), ExtraEntries.begin(), ExtraEntries.end());
    if (Entries.size() % 2 != 0) {
      Entries.push_back(0);  // ABSOLUTE padding to a 4-byte block
    }
    const UINT32 RelocSize = 8 + 2 * static_cast<UINT32>(Entries.size());
    std::vector<UINT8> File(RelocRva - Delta + RelocSize, 0);
    Put16(File, 0, 0x5A56);
    Put16(File, 2, 0x014C);
    File[4] = 2;
    File[5] = 11;
    Put16(File, 6, StrippedSize);
    Put32(File, 8, CodeRva);  // AddressOfEntryPoint
    Put32(File, 12, CodeRva);
    std::memcpy(&File[16], &ImageBase, 8);
    Put32(File, 24, RelocRva);
    Put32(File, 28, RelocSize);
    // Section headers.
    std::memcpy(&File[40], ".text", 5);
    Put32(File, 48, CodeVirtualSize);
    Put32(File, 52, CodeRva);
    Put32(File, 56, CodeSize);
    Put32(File, 60, CodeRva);  // PointerToRawData (a PE32 offset)
    std::memcpy(&File[80], ".reloc", 6);
    Put32(File, 88, RelocSize);
    Put32(File, 92, RelocRva);
    Put32(File, 96, RelocSize);
    Put32(File, 100, RelocRva);
    // Code: 0xCC filler and the absolute address of the code's byte 0x20.
    std::memset(&File[CodeRva - Delta], 0xCC, CodeSize);
    Put32(File, CodeRva - Delta + FixedOffset, static_cast<UINT32>(ImageBase) + CodeRva + 0x20);
    // Relocations.
    Put32(File, RelocRva - Delta, CodeRva);
    Put32(File, RelocRva - Delta + 4, BlockSize != 0 ? BlockSize : RelocSize);
    for (size_t Index = 0; Index < Entries.size(); ++Index) {
      Put16(File, RelocRva - Delta + 8 + 2 * Index, Entries[Index]);
    }
    return File;
  }
};

struct LOAD {
  std::vector<UINT8> Area = std::vector<UINT8>(LoadAreaSize, 0xEE);
  TE_LOADED_IMAGE Image{};
  const char *Reason = nullptr;
  bool Loaded = false;
  UINT32 AreaAddress() const { return reinterpret_cast<UINT32>(Area.data()); }
  const UINT8 *AtRva(UINT32 Rva) const { return reinterpret_cast<const UINT8 *>(AreaAddress() + 0x1000 + Rva); }
};

LOAD Load(const std::vector<UINT8> &File, UINT32 AreaSize = LoadAreaSize) {
  LOAD Result;
  Result.Loaded = TeLoadImage(File.data(), static_cast<UINT32>(File.size()), Result.AreaAddress(), AreaSize,
                              &Result.Image, &Result.Reason);
  return Result;
}

TEST(TeLoader, PlacesSectionsAtTheirRvasAndRelocatesTheAbsoluteAddress) {
  const std::vector<UINT8> File = TE_IMAGE_BUILDER{}.Build();
  const LOAD Result = Load(File);
  ASSERT_TRUE(Result.Loaded) << Result.Reason;
  const UINT32 Base = Result.AreaAddress() + 0x1000;
  EXPECT_EQ(Result.Image.RuntimeBase, Base);
  EXPECT_EQ(Result.Image.HeaderAddress, Base + Delta);
  EXPECT_EQ(Result.Image.EntryPoint, Base + CodeRva);
  EXPECT_EQ(Result.Image.LinkedBase, LinkedBase);
  EXPECT_EQ(Result.Image.RelocationsApplied, 1u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(Result.Image.HeaderAddress), File.data(), 120), 0);
  EXPECT_EQ(Get32(Result.AtRva(CodeRva + FixedOffset)), Base + CodeRva + 0x20);
  EXPECT_EQ(Result.AtRva(CodeRva)[0], 0xCC);
  for (UINT32 Offset = CodeSize; Offset < CodeVirtualSize; ++Offset) {
    EXPECT_EQ(Result.AtRva(CodeRva)[Offset], 0) << "byte " << Offset << " past the section's file data";
  }
}

TEST(TeLoader, AnImageLinkedForItsLoadAddressIsMovedByAPage) {
  std::vector<UINT8> File = TE_IMAGE_BUILDER{}.Build();
  LOAD Probe = Load(File);
  ASSERT_TRUE(Probe.Loaded);
  // Link the image for the very base the loader picks in that area, then load it there again.
  const UINT64 Picked = Probe.Image.RuntimeBase;
  LOAD Result;
  std::memcpy(&File[16], &Picked, 8);
  Put32(File, CodeRva - Delta + FixedOffset, static_cast<UINT32>(Picked) + CodeRva + 0x20);
  Result.Loaded = TeLoadImage(File.data(), static_cast<UINT32>(File.size()), Probe.AreaAddress(), LoadAreaSize,
                              &Result.Image, &Result.Reason);
  ASSERT_TRUE(Result.Loaded) << Result.Reason;
  EXPECT_EQ(Result.Image.RuntimeBase, Picked + 0x1000);
  EXPECT_EQ(Get32(reinterpret_cast<const UINT8 *>(Result.Image.RuntimeBase + CodeRva + FixedOffset)),
            Result.Image.RuntimeBase + CodeRva + 0x20);
}

// A section without raw data, as for uninitialised data: only zeroed, whatever its PointerToRawData says
// (no address is formed from it, which the sanitizer build checks).
TEST(TeLoader, ZeroesASectionWithoutRawDataWhateverItsFileOffset) {
  std::vector<UINT8> File = TE_IMAGE_BUILDER{}.Build();
  Put32(File, 56, 0);           // .text: SizeOfRawData 0,
  Put32(File, 60, 0xFFFFFF00);  // and a PointerToRawData that would lead out of the address space
  const LOAD Result = Load(File);
  ASSERT_TRUE(Result.Loaded) << Result.Reason;
  for (UINT32 Offset = 0; Offset < CodeVirtualSize; ++Offset) {
    if (Offset < FixedOffset || Offset >= FixedOffset + 4) {
      EXPECT_EQ(Result.AtRva(CodeRva)[Offset], 0) << "byte " << Offset;
    }
  }
  // The fix-up still applies, to the zeroed word.
  EXPECT_EQ(Get32(Result.AtRva(CodeRva + FixedOffset)), Result.Image.RuntimeBase - static_cast<UINT32>(LinkedBase));
}

// Each case damages the builder's settings or the built file (either may be left out).
struct REFUSAL_CASE {
  const char *Name;
  void (*Settings)(TE_IMAGE_BUILDER &Builder);
  void (*Bytes)(std::vector<UINT8> &File);
  const char *Reason;
};

const REFUSAL_CASE mRefusals[] = {
    {"ShortFile", nullptr, [](std::vector<UINT8> &File) { File.resize(39); }, "the file is shorter than a TE header"},
    {"NoSections", nullptr, [](std::vector<UINT8> &File) { File[4] = 0; }, "the image has no sections"},
    {"StrippedSizeBelowHeader", nullptr, [](std::vector<UINT8> &File) { Put16(File, 6, 39); },
     "StrippedSize is smaller than the TE header it was replaced by"},
    {"SectionDataPastTheFile", nullptr, [](std::vector<UINT8> &File) { Put32(File, 56, 0x10000); },
     "a section's data lies outside the file"},
    {"SectionOverHeaders", nullptr, [](std::vector<UINT8> &File) { Put32(File, 52, Delta + 40); },
     "a section overlaps the image headers"},
    {"ImageLargerThanTheArea", nullptr, [](std::vector<UINT8> &File) { Put32(File, 48, 0x8000); },
     "the image does not fit the load area"},
    {"RelocationTypeDir64", [](TE_IMAGE_BUILDER &Builder) { Builder.ExtraEntries = {0xA000}; }, nullptr,
     "a base relocation has a type other than HIGHLOW"},
    {"RelocationPastTheImage", [](TE_IMAGE_BUILDER &Builder) { Builder.ExtraEntries = {0x3FFE}; }, nullptr,
     "a base relocation points outside the image"},
    {"RelocationBlockTooShort", [](TE_IMAGE_BUILDER &Builder) { Builder.BlockSize = 6; }, nullptr,
     "a base relocation block has a bad size"},
    {"RelocationBlockTooLong", [](TE_IMAGE_BUILDER &Builder) { Builder.BlockSize = 0x100; }, nullptr,
     "a base relocation block has a bad size"},
    // The directory where the loaded image holds other bytes than the file: past its section's VirtualSize
    // (the file's padding, which is not loaded), in the memory past the code's file data (zeros), in the
    // headers. FfsBuild's rebase reads the file there, so both refuse.
    {"RelocationsPastTheirSectionsVirtualSize", nullptr, [](std::vector<UINT8> &File) { Put32(File, 88, 8); },
     "the base relocation directory does not lie within the bytes that one section takes from the file"},
    {"RelocationsInMemoryTheFileDoesNotFill", nullptr,
     [](std::vector<UINT8> &File) {
       Put32(File, 24, CodeRva + CodeSize);
       Put32(File, 28, 8);
     },
     "the base relocation directory does not lie within the bytes that one section takes from the file"},
    {"RelocationsInTheHeaders", nullptr, [](std::vector<UINT8> &File) { Put32(File, 24, Delta + 40); },
     "the base relocation directory does not lie within the bytes that one section takes from the file"},
};

class TeLoaderRefusal : public testing::TestWithParam<REFUSAL_CASE> {};

TEST_P(TeLoaderRefusal, RefusesWithItsReasonAndRelocatesNothing) {
  TE_IMAGE_BUILDER Builder;
  if (GetParam().Settings != nullptr) {
    GetParam().Settings(Builder);
  }
  std::vector<UINT8> File = Builder.Build();
  if (GetParam().Bytes != nullptr) {
    GetParam().Bytes(File);
  }
  const LOAD Result = Load(File);
  EXPECT_FALSE(Result.Loaded);
  ASSERT_NE(Result.Reason, nullptr);
  EXPECT_EQ(std::string(Result.Reason), GetParam().Reason);
  const UINT32 Word = Get32(Result.AtRva(CodeRva + FixedOffset));
  EXPECT_NE(Word, Result.AreaAddress() + 0x1000 + CodeRva + 0x20) << "the absolute address was relocated";
}

INSTANTIATE_TEST_SUITE_P(Images, TeLoaderRefusal, testing::ValuesIn(mRefusals),
                         [](const testing::TestParamInfo<REFUSAL_CASE> &Info) { return std::string(Info.param.Name); });

// A fix-up of the relocation data itself: the first entry fixes the code, the second adds the adjustment to
// the word that holds the third and fourth entries. With an adjustment of 0x40000000 the fourth entry turns
// from ABSOLUTE into type 4, which a second reading of the entries would refuse after the code was fixed.
TEST(TeLoader, RefusesAFixUpOfTheRelocationDataBeforeAnyFixUp) {
  LOAD Result;
  TE_IMAGE_BUILDER Builder;
  Builder.ImageBase = Result.AreaAddress() + 0x1000 - 0x40000000u;
  const UINT16 EntriesThreeAndFour = static_cast<UINT16>(RelocRva + 12 - CodeRva);
  Builder.ExtraEntries = {static_cast<UINT16>(0x3000 | EntriesThreeAndFour), 0x0000, 0x0000};
  const std::vector<UINT8> File = Builder.Build();
  Result.Loaded = TeLoadImage(File.data(), static_cast<UINT32>(File.size()), Result.AreaAddress(), LoadAreaSize,
                              &Result.Image, &Result.Reason);
  EXPECT_FALSE(Result.Loaded);
  EXPECT_STREQ(Result.Reason, "a base relocation points into the relocation data");
  EXPECT_EQ(Get32(Result.AtRva(CodeRva + FixedOffset)), Get32(&File[CodeRva - Delta + FixedOffset]))
      << "the code was relocated";
  EXPECT_EQ(std::memcmp(Result.AtRva(RelocRva), &File[RelocRva - Delta], File.size() - (RelocRva - Delta)), 0)
      << "the relocation data changed";
}

// Load areas too small for the page in front of the image, or for the page the image moves by when it was
// linked for the picked base: refused, with nothing written past the area (which lies inside a larger one).
struct SMALL_AREA_CASE {
  UINT32 AreaSize;
  bool LinkedForThePickedBase;
};

void PrintTo(const SMALL_AREA_CASE &Case, std::ostream *Out) {
  *Out << Case.AreaSize << (Case.LinkedForThePickedBase ? " linked for the picked base" : "");
}

class TeLoaderSmallArea : public testing::TestWithParam<SMALL_AREA_CASE> {};

TEST_P(TeLoaderSmallArea, RefusesAndWritesNothing) {
  LOAD Result;
  TE_IMAGE_BUILDER Builder;
  if (GetParam().LinkedForThePickedBase) {
    Builder.ImageBase = Result.AreaAddress() + 0x1000;
  }
  const std::vector<UINT8> File = Builder.Build();
  Result.Loaded = TeLoadImage(File.data(), static_cast<UINT32>(File.size()), Result.AreaAddress(),
                              GetParam().AreaSize, &Result.Image, &Result.Reason);
  EXPECT_FALSE(Result.Loaded);
  EXPECT_STREQ(Result.Reason, "the image does not fit the load area");
  EXPECT_EQ(Result.Area, std::vector<UINT8>(LoadAreaSize, 0xEE)) << "bytes of the area were written";
}

INSTANTIATE_TEST_SUITE_P(Areas, TeLoaderSmallArea,
                         testing::Values(SMALL_AREA_CASE{0, false}, SMALL_AREA_CASE{0x800, false},
                                         SMALL_AREA_CASE{0xFFF, false}, SMALL_AREA_CASE{0x1800, true},
                                         SMALL_AREA_CASE{0x1FFF, true}),
                         [](const testing::TestParamInfo<SMALL_AREA_CASE> &Info) {
                           return "Size" + std::to_string(Info.param.AreaSize) +
                                  (Info.param.LinkedForThePickedBase ? "LinkedForThePickedBase" : "");
                         });

TEST(TeLoader, RefusesALoadAreaThatWrapsAroundTheAddressSpace) {
  const std::vector<UINT8> File = TE_IMAGE_BUILDER{}.Build();
  TE_LOADED_IMAGE Image{};
  const char *Reason = nullptr;
  EXPECT_FALSE(TeLoadImage(File.data(), static_cast<UINT32>(File.size()), 0xFFFFF000u, 0x4000, &Image, &Reason));
  EXPECT_STREQ(Reason, "the image does not fit the load area");
}

TEST(TeLoader, RefusesAFileThatLiesInsideTheLoadArea) {
  LOAD Area;
  const std::vector<UINT8> Built = TE_IMAGE_BUILDER{}.Build();
  UINT8 *Inside = Area.Area.data() + 0x1100;
  std::memcpy(Inside, Built.data(), Built.size());
  TE_LOADED_IMAGE Image{};
  const char *Reason = nullptr;
  EXPECT_FALSE(
      TeLoadImage(Inside, static_cast<UINT32>(Built.size()), Area.AreaAddress(), LoadAreaSize, &Image, &Reason));
  EXPECT_STREQ(Reason, "the file overlaps the load area");
}

// In place nothing is copied: the image must already be what runs there, every section's bytes at its RVA
// and its ImageBase the base it has where it lies.
std::vector<UINT8> InPlaceImage(std::vector<UINT8> File) {
  Put32(File, 48, CodeSize);  // .text: no memory past its file data
  const UINT64 Base = reinterpret_cast<UINT32>(File.data()) + 40 - StrippedSize;
  std::memcpy(&File[16], &Base, 8);
  return File;
}

TEST(TeInPlace, RunsAnImagePreparedForWhereItLies) {
  std::vector<UINT8> File = InPlaceImage(TE_IMAGE_BUILDER{}.Build());  // moved, so its bytes stay where they are
  const std::vector<UINT8> Before = File;
  TE_LOADED_IMAGE Image{};
  const char *Reason = nullptr;
  ASSERT_TRUE(TeRunInPlace(File.data(), static_cast<UINT32>(File.size()), &Image, &Reason)) << Reason;
  const UINT32 Base = reinterpret_cast<UINT32>(File.data()) + 40 - StrippedSize;
  EXPECT_EQ(Image.HeaderAddress, reinterpret_cast<UINT32>(File.data()));
  EXPECT_EQ(Image.RuntimeBase, Base);
  EXPECT_EQ(Image.EntryPoint, Base + CodeRva);
  EXPECT_EQ(Image.RelocationsApplied, 0u);
  EXPECT_EQ(File, Before);
}

TEST(TeInPlace, RefusesAnImageThatCannotRunWhereItLies) {
  const struct {
    const char *What;
    void (*Damage)(std::vector<UINT8> &File);
    const char *Reason;
  } Cases[] = {
      {"ImageBase of another place", [](std::vector<UINT8> &File) { File[16] ^= 0x10; },
       "its ImageBase is not the base it has where it lies: it was not rebased for this address"},
      {"memory past a section's file data", [](std::vector<UINT8> &File) { Put32(File, 48, CodeSize + 0x20); },
       "a section's bytes do not lie at its RVA in the file, so it cannot run in place"},
      {"a section away from its RVA", [](std::vector<UINT8> &File) { Put32(File, 60, CodeRva + 8); },
       "a section's bytes do not lie at its RVA in the file, so it cannot run in place"},
      {"no TE signature", [](std::vector<UINT8> &File) { File[0] = 'M'; }, "no TE signature (\"VZ\")"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::vector<UINT8> File = InPlaceImage(TE_IMAGE_BUILDER{}.Build());
    Case.Damage(File);
    TE_LOADED_IMAGE Image{};
    const char *Reason = nullptr;
    EXPECT_FALSE(TeRunInPlace(File.data(), static_cast<UINT32>(File.size()), &Image, &Reason));
    EXPECT_STREQ(Reason, Case.Reason);
  }
}

}  // namespace
