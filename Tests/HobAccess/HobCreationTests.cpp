// Creating HOBs through the PEI services: CreatePeiHob and BuildGuidDataHob, seen in the HOB list.
#include <HostPeiFoundation.h>
#include <Library/HobLib.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr EFI_GUID TableGuid = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};

bool NameIs(const EFI_HOB_GENERIC_HEADER *Hob, const EFI_GUID &Guid) {
  return std::memcmp(&reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob)->Name, &Guid, sizeof(Guid)) == 0;
}

class HobCreation : public ::testing::Test {
 protected:
  Bench::HostPeiFoundation Pei;
};

TEST_F(HobCreation, BuildGuidDataHobCreatesAGuidHobOfTheDataLengthPlusItsHeader) {
  UINT8 *Data = static_cast<UINT8 *>(BuildGuidDataHob(&TableGuid, 320));
  ASSERT_NE(Data, nullptr);

  auto Hobs = Pei.Hobs();
  ASSERT_EQ(Hobs.size(), 3u);  // the PHIT, the new HOB, the end of the list
  EXPECT_EQ(Hobs[1]->HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(Hobs[1]->HobLength, 344);
  EXPECT_TRUE(NameIs(Hobs[1], TableGuid));
  EXPECT_EQ(Data, reinterpret_cast<UINT8 *>(Hobs[1]) + 24);
  EXPECT_EQ(Hobs[2]->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(FindFirstGuidHob(&TableGuid), Hobs[1]);
}

TEST_F(HobCreation, BuildGuidDataHobCopiesANameThatLiesAtAnOddAddress) {
  for (UINTN Offset : {1u, 3u, 6u}) {
    alignas(8) UINT8 Buffer[32] = {};
    std::memcpy(Buffer + Offset, &TableGuid, sizeof(TableGuid));
    UINT8 *Data = static_cast<UINT8 *>(BuildGuidDataHob(reinterpret_cast<const EFI_GUID *>(Buffer + Offset), 8));
    ASSERT_NE(Data, nullptr);
    EXPECT_TRUE(NameIs(reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Data - 24), TableGuid)) << "offset " << Offset;
    EXPECT_EQ(FindNextGuidTypeHob(Data - 24), Data - 24);
  }
}

TEST_F(HobCreation, CreatePeiHobReturnsTheNewHobOfTheRequestedType) {
  auto *Hob = static_cast<EFI_HOB_GENERIC_HEADER *>(CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, 48));
  ASSERT_NE(Hob, nullptr);
  EXPECT_EQ(Hob->HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(Hob->HobLength, 48);
  EXPECT_EQ(Pei.Hobs().at(1), Hob);
}

// A failing CreateHob gives no HOB, whether or not it wrote an address; the list stays as it was.
class FailingCreateHob : public HobCreation, public ::testing::WithParamInterface<BOOLEAN> {};

TEST_P(FailingCreateHob, GivesNoHob) {
  Pei.Faults().CreateHobStatus = EFI_OUT_OF_RESOURCES;
  Pei.Faults().CreateHobWritesHob = GetParam();
  EXPECT_EQ(CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, 344), nullptr);
  EXPECT_EQ(BuildGuidDataHob(&TableGuid, 320), nullptr);
  EXPECT_EQ(Pei.Hobs().size(), 2u);
  EXPECT_EQ(FindFirstGuidHob(&TableGuid), nullptr);
}

INSTANTIATE_TEST_SUITE_P(HobAddress, FailingCreateHob, ::testing::Values(FALSE, TRUE),
                         [](const ::testing::TestParamInfo<BOOLEAN> &Info) {
                           return Info.param ? "Written" : "NotWritten";
                         });

TEST(HobCreationFull, AFullHobAreaGivesNoHob) {
  Bench::HostPeiFoundation Pei(56 + 8 + 344 + 8);  // room for exactly one table HOB
  ASSERT_NE(BuildGuidDataHob(&TableGuid, 320), nullptr);
  EXPECT_EQ(BuildGuidDataHob(&TableGuid, 320), nullptr);
  EXPECT_EQ(Pei.Hobs().size(), 3u);
}

TEST_F(HobCreation, ADataLengthThatHobLengthCannotHoldGivesNoHob) {
  EXPECT_EQ(BuildGuidDataHob(&TableGuid, 0xFFFF - 24 + 1), nullptr);
  EXPECT_EQ(BuildGuidDataHob(&TableGuid, 0x10000 + 320), nullptr);  // would wrap to a 344-byte HOB
  EXPECT_EQ(Pei.Hobs().size(), 2u);
}

// Nothing is remembered between calls: after permanent memory is installed the same calls find the list
// and the HOB at their new addresses.
TEST_F(HobCreation, HobAccessFollowsTheListToPermanentMemory) {
  UINT8 *Data = static_cast<UINT8 *>(BuildGuidDataHob(&TableGuid, 320));
  ASSERT_NE(Data, nullptr);
  std::memset(Data, 0x3C, 320);
  void *OldHead = GetHobListHead();
  ASSERT_EQ(OldHead, Pei.TemporaryMemory());

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  EXPECT_EQ(GetHobListHead(), Pei.PermanentMemory());
  auto *Moved = static_cast<UINT8 *>(FindFirstGuidHob(&TableGuid));
  ASSERT_NE(Moved, nullptr);
  EXPECT_GE(Moved, Pei.PermanentMemory());
  EXPECT_LT(Moved, Pei.PermanentMemory() + Pei.PermanentMemorySize());
  for (UINTN Index = 0; Index < 320; Index++) {
    ASSERT_EQ(Moved[24 + Index], 0x3C) << Index;
  }
  // A new HOB now comes from permanent memory too.
  UINT8 *Later = static_cast<UINT8 *>(CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, 32));
  EXPECT_GE(Later, Pei.PermanentMemory());
  EXPECT_LT(Later, Pei.PermanentMemory() + Pei.PermanentMemorySize());
}

}  // namespace
