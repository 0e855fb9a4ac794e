// Walking HOB lists for GUID extension HOBs: FindNextGuidTypeHob and FindFirstGuidHob.
#include "HandBuiltHobList.h"

#include <Library/HobLib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

namespace {

constexpr EFI_GUID Wanted = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};
constexpr EFI_GUID Other = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr EFI_GUID LastByteDiffers = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBB}};
constexpr EFI_GUID FirstByteDiffers = {0xA6A8D25A, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};

// Runs a walk that a damaged list might turn into an endless loop; a walk that never returns fails the
// whole program instead of hanging it.
template <typename WALK>
auto Bounded(WALK Walk) {
  auto Result = std::async(std::launch::async, Walk);
  if (Result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "the HOB walk did not come back\n");
    std::_Exit(EXIT_FAILURE);
  }
  return Result.get();
}

// One list layout and the HOB that FindFirstGuidHob(Wanted) must return (its index among the added
// HOBs), or -1 for none.
struct WALK_CASE {
  const char *Name;
  UINTN Offset;  // of the list start past an 8-byte boundary
  std::vector<std::pair<UINT16, UINT16>> Hobs;  // type, length; GUID HOBs take their name from Names
  std::vector<const EFI_GUID *> Names;
  int Expected;
};

class FindFirstGuidHobCases : public ::testing::TestWithParam<WALK_CASE> {};

constexpr UINT16 Guid = EFI_HOB_TYPE_GUID_EXTENSION;
constexpr UINT16 End = EFI_HOB_TYPE_END_OF_HOB_LIST;

TEST_P(FindFirstGuidHobCases, FindsTheFirstHobOfThatName) {
  const WALK_CASE &Case = GetParam();
  HandBuiltHobList List(Case.Offset);
  std::vector<UINT8 *> Added;
  size_t NextName = 0;
  for (auto [Type, Length] : Case.Hobs) {
    Added.push_back(Type == Guid ? List.AddGuid(*Case.Names.at(NextName++), Length) : List.Add(Type, Length));
  }
  void *Expected = Case.Expected < 0 ? nullptr : Added.at(Case.Expected);
  EXPECT_EQ(Bounded([] { return FindFirstGuidHob(&Wanted); }), Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FindFirstGuidHobCases,
    ::testing::Values(
        WALK_CASE{"EndMarkerFirst", 0, {{End, 8}, {Guid, 32}, {End, 8}}, {&Wanted}, -1},
        WALK_CASE{"OnlyTheWanted", 0, {{Guid, 344}, {End, 8}}, {&Wanted}, 0},
        WALK_CASE{"OtherGuidFirst", 0, {{Guid, 32}, {Guid, 344}, {End, 8}}, {&Other, &Wanted}, 1},
        WALK_CASE{"OtherTypesBetween", 0,
                  {{EFI_HOB_TYPE_HANDOFF, 56}, {Guid, 40}, {3, 48}, {EFI_HOB_TYPE_UNUSED, 16}, {Guid, 32}, {End, 8}},
                  {&Other, &Wanted}, 4},
        WALK_CASE{"TwoWithTheSameName", 0, {{Guid, 32}, {Guid, 344}, {End, 8}}, {&Wanted, &Wanted}, 0},
        WALK_CASE{"LastByteDiffers", 0, {{Guid, 32}, {End, 8}}, {&LastByteDiffers}, -1},
        WALK_CASE{"FirstByteDiffers", 0, {{Guid, 32}, {End, 8}}, {&FirstByteDiffers}, -1},
        WALK_CASE{"NearMissesThenTheWanted", 0, {{Guid, 32}, {Guid, 32}, {Guid, 32}, {End, 8}},
                  {&LastByteDiffers, &FirstByteDiffers, &Wanted}, 2},
        // Names at addresses that are neither multiples of 8 nor of 4.
        WALK_CASE{"OddAddresses", 1, {{Guid, 25}, {3, 11}, {Guid, 27}, {End, 8}}, {&Other, &Wanted}, 2},
        WALK_CASE{"OddAddressesTwoBytesIn", 2, {{Guid, 30}, {End, 8}}, {&Wanted}, 0},
        WALK_CASE{"OddAddressesNoMatch", 3, {{Guid, 29}, {Guid, 33}, {End, 8}}, {&Other, &LastByteDiffers}, -1}),
    [](const ::testing::TestParamInfo<WALK_CASE> &Info) { return std::string(Info.param.Name); });

TEST(FindNextGuidTypeHob, ExaminesTheStartItselfAndStepsToTheNextGuidHob) {
  HandBuiltHobList List;
  UINT8 *Phit = List.Add(EFI_HOB_TYPE_HANDOFF, 56);
  UINT8 *First = List.AddGuid(Other);
  UINT8 *Between = List.Add(3, 24);
  UINT8 *Second = List.AddGuid(Wanted, 40);
  UINT8 *EndHob = List.End();

  EXPECT_EQ(FindNextGuidTypeHob(Phit), First);
  EXPECT_EQ(FindNextGuidTypeHob(First), First);
  EXPECT_EQ(FindNextGuidTypeHob(First + 32), Second);
  EXPECT_EQ(FindNextGuidTypeHob(Between), Second);
  EXPECT_EQ(FindNextGuidTypeHob(Second + 40), nullptr);
  EXPECT_EQ(FindNextGuidTypeHob(EndHob), nullptr);
}

TEST(FindNextGuidTypeHob, ANullStartFindsNothing) { EXPECT_EQ(FindNextGuidTypeHob(nullptr), nullptr); }

// A HOB whose length is shorter than a HOB header stops the walk: nothing behind it is found, and the
// walk comes back instead of spinning on the same HOB or wandering into the middle of the next one.
struct DAMAGED_CASE {
  const char *Name;
  UINT16 DamagedType;
  UINT16 DamagedLength;
};

class DamagedHobLists : public ::testing::TestWithParam<DAMAGED_CASE> {};

TEST_P(DamagedHobLists, TheWalkStopsAtTheDamagedHobAndFindsNothing) {
  HandBuiltHobList List;
  List.AddGuid(Other);
  UINT8 *Damaged = List.Add(GetParam().DamagedType, GetParam().DamagedLength);
  List.AddGuid(Wanted);
  List.End();

  EXPECT_EQ(Bounded([] { return FindFirstGuidHob(&Wanted); }), nullptr);
  EXPECT_EQ(Bounded([&] { return FindNextGuidTypeHob(List.Head()); }), List.Head());
  EXPECT_EQ(Bounded([&] { return FindNextGuidTypeHob(Damaged); }), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DamagedHobLists,
                         ::testing::Values(DAMAGED_CASE{"OtherTypeLengthZero", 3, 0},
                                           DAMAGED_CASE{"OtherTypeLengthSeven", 3, 7},
                                           DAMAGED_CASE{"GuidHobLengthZero", Guid, 0},
                                           DAMAGED_CASE{"GuidHobLengthFour", Guid, 4},
                                           // Long enough for a HOB header, too short for a GUID HOB's.
                                           DAMAGED_CASE{"GuidHobLengthEight", Guid, 8},
                                           DAMAGED_CASE{"GuidHobLengthTwentyThree", Guid, 23}),
                         [](const ::testing::TestParamInfo<DAMAGED_CASE> &Info) { return std::string(Info.param.Name); });

// A GUID HOB too short for its name, last before the end-of-list HOB that closes its memory: its name
// would lie partly past that memory, and the walk must stop there without reading it.
TEST(ShortGuidHob, AtTheEndOfItsMemoryIsNotReadAsAName) {
  for (UINT16 Length : {8, 12, 16, 23}) {
    SCOPED_TRACE(Length);
    HandBuiltHobList List;
    List.AddGuid(Other);
    UINTN ShortOffset = List.Size();
    List.Add(Guid, Length);
    List.End();
    GuardedMemory Area(List.Size());
    List.MoveInto(Area);

    EXPECT_EQ(Bounded([] { return FindFirstGuidHob(&Wanted); }), nullptr);
    EXPECT_EQ(FindNextGuidTypeHob(Area.data() + ShortOffset), nullptr);
  }
}

}  // namespace
