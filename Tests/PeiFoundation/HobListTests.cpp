// The HOB list the foundation keeps: its shape, CreateHob, and the move to permanent memory.
#include <HostPeiFoundation.h>
#include <Ppi/MemoryDiscovered.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr EFI_GUID SomeGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Turns a pointer into an integer that can be compared with the address fields of the PHIT.
UINTN Address(const void *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

// The list is well formed: a PHIT first, HOBs of at least 8 bytes in multiples of 8, the end-of-list
// HOB where the PHIT says, free memory just past it, all inside the area the PHIT describes.
void ExpectWellFormed(Bench::HostPeiFoundation &Pei, UINT8 *AreaStart, UINTN AreaSize) {
  EFI_HOB_HANDOFF_INFO_TABLE *Phit = Pei.Phit();
  // A fatal assertion returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_EQ(reinterpret_cast<UINT8 *>(Phit), AreaStart);
  EXPECT_EQ(Phit->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Phit->Header.HobLength, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  EXPECT_EQ(Phit->Version, EFI_HOB_HANDOFF_TABLE_VERSION);
  EXPECT_EQ(Phit->EfiMemoryBottom, Address(AreaStart));
  EXPECT_EQ(Phit->EfiMemoryTop, Address(AreaStart) + AreaSize);
  // HOBs grow upwards from the bottom and nothing is taken from the top, so the free top stays
  // equal to the memory top.
  EXPECT_EQ(Phit->EfiFreeMemoryTop, Address(AreaStart) + AreaSize);
  auto Hobs = Pei.Hobs();
  for (auto *Hob : Hobs) {
    EXPECT_GE(Hob->HobLength, 8);
    EXPECT_EQ(Hob->HobLength % 8, 0);
  }
  // Hobs() also stops at a header with a length below 8 or when it runs past the end. In those
  // cases the last element is not the end-of-list HOB, and this line catches it.
  ASSERT_EQ(Hobs.back()->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(Address(Hobs.back()), Phit->EfiEndOfHobList);
  EXPECT_EQ(Phit->EfiFreeMemoryBottom, Phit->EfiEndOfHobList + 8);
}

TEST(HobList, StartsWithTheHandOffHobAndEndsRightAfterIt) {
  Bench::HostPeiFoundation Pei;
  ExpectWellFormed(Pei, Pei.TemporaryMemory(), Pei.TemporaryMemorySize());
  // The PHIT and the end-of-list HOB.
  EXPECT_EQ(Pei.Hobs().size(), 2u);
  void *HobList = nullptr;
  EXPECT_EQ(Pei.Services()->GetHobList(Pei.PeiServices(), &HobList), EFI_SUCCESS);
  EXPECT_EQ(HobList, Pei.TemporaryMemory());
  EXPECT_EQ(Pei.Services()->GetHobList(Pei.PeiServices(), nullptr), EFI_INVALID_PARAMETER);
}

// Given is Requested rounded up to a multiple of 8. The default type needs at least 24 bytes, so
// shorter cases must name another type.
struct LENGTH_CASE {
  UINT16 Requested;
  UINT16 Given;
  UINT16 Type = EFI_HOB_TYPE_GUID_EXTENSION;
};

class CreateHobLengths : public ::testing::TestWithParam<LENGTH_CASE> {};

TEST_P(CreateHobLengths, CarvesTheHobFromFreeMemoryRoundedToEightBytes) {
  // The largest case asks for 0xFFF8 bytes, which would not fit into the default area of 0x4000.
  Bench::HostPeiFoundation Pei(0x20000);
  EFI_PHYSICAL_ADDRESS OldEnd = Pei.Phit()->EfiEndOfHobList;
  void *Hob = nullptr;
  ASSERT_EQ(Pei.CreateHob(GetParam().Type, GetParam().Requested, &Hob), EFI_SUCCESS);

  EXPECT_EQ(Address(Hob), OldEnd);  // where the end-of-list HOB stood
  auto *Header = static_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
  EXPECT_EQ(Header->HobType, GetParam().Type);
  EXPECT_EQ(Header->HobLength, GetParam().Given);
  EXPECT_EQ(Header->Reserved, 0u);
  // The contents are not zeroed for the caller.
  for (UINTN Index = 8; Index < GetParam().Given; Index++) {
    ASSERT_EQ(static_cast<UINT8 *>(Hob)[Index], PEI_FOUNDATION_HOB_FILL);
  }
  // The end-of-list HOB moves up by the rounded length, not the requested one: a request for 30
  // moves it by 32.
  EXPECT_EQ(Pei.Phit()->EfiEndOfHobList, OldEnd + GetParam().Given);
  ASSERT_EQ(Pei.Hobs().size(), 3u);
  EXPECT_EQ(Pei.Hobs()[1], Header);
  ExpectWellFormed(Pei, Pei.TemporaryMemory(), Pei.TemporaryMemorySize());
}

// Pairs on both sides of the rounding: 344 stays 344, 345 becomes 352. 0xFFF8 is the largest
// multiple of 8 that a 16-bit length can hold. Lengths 8 and 9 use the unused type because a GUID
// HOB cannot be that short.
INSTANTIATE_TEST_SUITE_P(Lengths, CreateHobLengths,
                         ::testing::Values(LENGTH_CASE{8, 8, EFI_HOB_TYPE_UNUSED}, LENGTH_CASE{9, 16, EFI_HOB_TYPE_UNUSED},
                                           LENGTH_CASE{24, 24},
                                           LENGTH_CASE{30, 32}, LENGTH_CASE{344, 344}, LENGTH_CASE{345, 352},
                                           LENGTH_CASE{0xFFF8, 0xFFF8}),
                         [](const ::testing::TestParamInfo<LENGTH_CASE> &Info) {
                           // Test names within a suite must be unique, so a second case with the
                           // same requested length would need a different name.
                           return "Length" + std::to_string(Info.param.Requested);
                         });

TEST(HobList, HobsFollowEachOtherInCreationOrder) {
  Bench::HostPeiFoundation Pei;
  std::vector<void *> Created;
  for (UINT16 Length : {24, 344, 40}) {
    void *Hob = nullptr;
    ASSERT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, Length, &Hob), EFI_SUCCESS);
    Created.push_back(Hob);
  }
  auto Hobs = Pei.Hobs();
  // Three created HOBs between the PHIT and the end-of-list HOB, hence the offset of one in the
  // loop.
  ASSERT_EQ(Hobs.size(), 5u);
  for (size_t Index = 0; Index < Created.size(); Index++) {
    EXPECT_EQ(Hobs[Index + 1], Created[Index]);
  }
  ExpectWellFormed(Pei, Pei.TemporaryMemory(), Pei.TemporaryMemorySize());
}

TEST(HobList, AFullAreaGivesOutOfResourcesAndChangesNothing) {
  Bench::HostPeiFoundation Pei(56 + 8 + 64);  // 64 bytes of free memory
  void *Hob = nullptr;
  // 65 rounds up to 72, more than the 64 free bytes, and the caller's pointer is left untouched.
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 65, &Hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Hob, nullptr);
  ASSERT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 40, &Hob), EFI_SUCCESS);
  ASSERT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 24, &Hob), EFI_SUCCESS);  // exactly fills it
  void *Refused = nullptr;
  // The unused type accepts a length of 8, so lack of space is the only reason left for refusing.
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_UNUSED, 8, &Refused), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Refused, nullptr);
  EXPECT_EQ(Pei.Phit()->EfiFreeMemoryBottom, Pei.Phit()->EfiFreeMemoryTop);
  EXPECT_EQ(Pei.Hobs().size(), 4u);
  ExpectWellFormed(Pei, Pei.TemporaryMemory(), Pei.TemporaryMemorySize());
}

TEST(HobList, CreateHobRefusesBadArguments) {
  Bench::HostPeiFoundation Pei;
  void *Hob = nullptr;
  // Length 32 is valid for this type; the missing output pointer alone causes the refusal.
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 32, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 7, &Hob), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_UNUSED, 7, &Hob), EFI_INVALID_PARAMETER);
  // No HOB shorter than the header of its type: a GUID HOB holds its name, the hand-off HOB its table.
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 8, &Hob), EFI_INVALID_PARAMETER);
  // One byte short of the 24 that a GUID HOB needs: an 8-byte header and a 16-byte name.
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 23, &Hob), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_HANDOFF, 55, &Hob), EFI_INVALID_PARAMETER);
  // Rounding this up gives 0x10000, which no longer fits the 16-bit length field and would wrap to
  // 0.
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 0xFFF9, &Hob), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Hob, nullptr);
  // Checked once at the end: none of the refused calls above may have left a HOB behind.
  EXPECT_EQ(Pei.Hobs().size(), 2u);
}

// Two kinds of injected failure: one leaves the output pointer alone, the other sets it although
// the call fails. A caller that tests the pointer instead of the status would be misled by the
// second. In both the list stays at two HOBs.
TEST(HobList, AnInjectedCreateHobFailureCreatesNothing) {
  Bench::HostPeiFoundation Pei;
  Pei.Faults().CreateHobStatus = EFI_OUT_OF_RESOURCES;
  void *Hob = nullptr;
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 344, &Hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Hob, nullptr);
  Pei.Faults().CreateHobWritesHob = TRUE;
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 344, &Hob), EFI_OUT_OF_RESOURCES);
  EXPECT_NE(Hob, nullptr);
  EXPECT_EQ(Pei.Hobs().size(), 2u);
  // Success in this field switches the fault off. CreateHobWritesHob is still TRUE here and does
  // not disturb a normal creation.
  Pei.Faults().CreateHobStatus = EFI_SUCCESS;
  EXPECT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 344, &Hob), EFI_SUCCESS);
  EXPECT_EQ(Pei.Hobs().size(), 3u);
}

// Installing permanent memory.
int mPermanentMemoryNotifications;
std::vector<UINT8> mListSeenByTheCallback;
PEI_SERVICES_POINTER mServicesSeenByTheCallback;
UINTN mBelowIdtSeenByTheCallback;

UINT8 *mIdtBase;

EFI_STATUS OnPermanentMemory(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  mPermanentMemoryNotifications++;
  const EFI_PEI_SERVICES **Services = const_cast<const EFI_PEI_SERVICES **>(PeiServices);
  void *HobList = nullptr;
  (*Services)->GetHobList(Services, &HobList);
  mListSeenByTheCallback.assign(static_cast<UINT8 *>(HobList), static_cast<UINT8 *>(HobList) + 8);
  mServicesSeenByTheCallback = Services;
  std::memcpy(&mBelowIdtSeenByTheCallback, mIdtBase - 4, sizeof(UINTN));
  return EFI_SUCCESS;
}

const EFI_PEI_NOTIFY_DESCRIPTOR mPermanentMemoryNotify[] = {
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
     &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, OnPermanentMemory}};

class PermanentMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    mPermanentMemoryNotifications = 0;
    mListSeenByTheCallback.clear();
    mIdtBase = Pei.IdtBase();
    Data = Pei.AddGuidHob(SomeGuid, 344, 0x3C);
    ASSERT_NE(Data, nullptr);
    void *Hob = nullptr;
    ASSERT_EQ(Pei.CreateHob(3, 48, &Hob), EFI_SUCCESS);
    ASSERT_EQ(Pei.NotifyPpi(mPermanentMemoryNotify), EFI_SUCCESS);
    Used = static_cast<UINTN>(Pei.Phit()->EfiFreeMemoryBottom - Pei.Phit()->EfiMemoryBottom);
    Before.assign(Pei.TemporaryMemory(), Pei.TemporaryMemory() + Used);
  }

  Bench::HostPeiFoundation Pei;
  // Points into temporary memory, so it goes stale once the list has moved; one test relies on
  // that.
  EFI_HOB_GUID_TYPE *Data = nullptr;
  UINTN Used = 0;
  std::vector<UINT8> Before;
};

TEST_F(PermanentMemory, TheListMovesAndItsHobsKeepTheirContents) {
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  ExpectWellFormed(Pei, Pei.PermanentMemory(), Pei.PermanentMemorySize());
  auto Hobs = Pei.Hobs();
  ASSERT_EQ(Hobs.size(), 4u);
  // The used size is the same as before the move, so the list was copied without gaps or
  // additions.
  EXPECT_EQ(Pei.Phit()->EfiFreeMemoryBottom, Address(Pei.PermanentMemory()) + Used);
  // Everything after the PHIT's own fields is byte for byte what it was.
  EXPECT_EQ(std::memcmp(Pei.PermanentMemory() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE),
                        Before.data() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE), Used - sizeof(EFI_HOB_HANDOFF_INFO_TABLE)),
            0);
  void *HobList = nullptr;
  EXPECT_EQ(Pei.Services()->GetHobList(Pei.PeiServices(), &HobList), EFI_SUCCESS);
  EXPECT_EQ(HobList, Pei.PermanentMemory());
}

// The temporary area stays allocated after the move, so reading through old pointers is still
// possible here. What they find is the scrub fill, which makes a module that kept a HOB pointer
// across the move fail visibly.
TEST_F(PermanentMemory, TheOldCopyNoLongerReadsAsAList) {
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  auto *OldFirst = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Pei.TemporaryMemory());
  EXPECT_NE(OldFirst->HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_NE(Data->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);  // a stale pointer to the GUID HOB
  EXPECT_NE(std::memcmp(&Data->Name, &SomeGuid, sizeof(SomeGuid)), 0);
  for (UINTN Index = 0; Index < Pei.TemporaryMemorySize(); Index++) {
    ASSERT_EQ(Pei.TemporaryMemory()[Index], PEI_FOUNDATION_SCRUB_FILL) << Index;
  }
}

TEST_F(PermanentMemory, ItsNotificationRunsOnceWithTheListAlreadyMoved) {
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(mPermanentMemoryNotifications, 1);
  ASSERT_EQ(mListSeenByTheCallback.size(), 8u);
  EXPECT_EQ(mListSeenByTheCallback[0], EFI_HOB_TYPE_HANDOFF);  // the callback saw a valid list
  void *Ppi = reinterpret_cast<void *>(1);
  EXPECT_EQ(Pei.LocatePpi(&EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, &Ppi), EFI_SUCCESS);

  // A second move is refused and must not notify again.
  EXPECT_EQ(Pei.InstallPermanentMemory(), EFI_ALREADY_STARTED);
  EXPECT_EQ(mPermanentMemoryNotifications, 1);
}

TEST_F(PermanentMemory, NewHobsComeFromPermanentMemory) {
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  void *Hob = nullptr;
  ASSERT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 1024, &Hob), EFI_SUCCESS);
  // Used counts the end-of-list HOB, so 8 bytes less, 456 - 8 = 448, is where that HOB stood and
  // where the new one begins.
  EXPECT_EQ(Address(Hob), Address(Pei.PermanentMemory()) + Used - 8);
  ExpectWellFormed(Pei, Pei.PermanentMemory(), Pei.PermanentMemorySize());
}

TEST_F(PermanentMemory, AnAreaTooSmallOrOverlappingChangesNothing) {
  // 448 bytes would hold the HOBs but not the end-of-list HOB behind them.
  EXPECT_EQ(PeiFoundationInstallPermanentMemory(Pei.Foundation(), Pei.PermanentMemory(), Used - 8),
            EFI_OUT_OF_RESOURCES);
  // Starts just past the used part of the temporary area. No HOB would be overwritten, yet sharing
  // free memory with the old area is enough for a refusal.
  EXPECT_EQ(PeiFoundationInstallPermanentMemory(Pei.Foundation(), Pei.TemporaryMemory() + Used, 4096),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiFoundationInstallPermanentMemory(Pei.Foundation(), Pei.PermanentMemory() + 4, 4096),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(std::memcmp(Pei.TemporaryMemory(), Before.data(), Used), 0);
  EXPECT_EQ(Pei.Phit(), reinterpret_cast<void *>(Pei.TemporaryMemory()));
  EXPECT_EQ(mPermanentMemoryNotifications, 0);
  // The refused attempts must not count as a move, or this call would return EFI_ALREADY_STARTED.
  EXPECT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
}

// A foundation that moves its services with the HOB list, as PI foundations move their private data:
// the new table at the top of permanent memory, its pointer below the IDT before any notification runs,
// and the old table, the old list and what the caller names filled with the poison word.
int mMigratedCalls;
UINTN mBelowIdtSeenWhenMigrated;

void OnMigrated(void *Context) {
  mMigratedCalls++;
  std::memcpy(&mBelowIdtSeenWhenMigrated, static_cast<UINT8 *>(Context) - 4, sizeof(UINTN));
  EXPECT_EQ(mPermanentMemoryNotifications, 0);
}

bool AllWords(const void *Area, UINTN Length, UINT32 Word) {
  for (UINTN Offset = 0; Offset + 4 <= Length; Offset += 4) {
    UINT32 Value;
    std::memcpy(&Value, static_cast<const UINT8 *>(Area) + Offset, 4);
    if (Value != Word) {
      return false;
    }
  }
  return true;
}

TEST_F(PermanentMemory, MovingTheServicesLeavesOnlyPoisonBehind) {
  constexpr UINT32 Poison = 0x0040CCCC;
  const PEI_SERVICES_POINTER Old = Pei.PeiServices();
  Pei.Migration().MoveServices = TRUE;
  Pei.Migration().PoisonWord = Poison;
  Pei.Migration().Migrated = OnMigrated;
  Pei.Migration().MigratedContext = Pei.IdtBase();
  mMigratedCalls = 0;
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  const PEI_SERVICES_POINTER New = Pei.PeiServices();
  const UINTN Top = Address(Pei.PermanentMemory()) + Pei.PermanentMemorySize();
  EXPECT_NE(New, Old);
  EXPECT_GE(Address(New), Pei.Phit()->EfiMemoryTop);
  EXPECT_LT(Address(New), Top);
  EXPECT_EQ(Pei.Phit()->EfiFreeMemoryTop, Pei.Phit()->EfiMemoryTop);
  EXPECT_EQ(Pei.Services()->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  UINTN BelowIdt = 0;
  std::memcpy(&BelowIdt, Pei.IdtBase() - 4, sizeof(BelowIdt));
  EXPECT_EQ(BelowIdt, Address(New));
  EXPECT_EQ(mMigratedCalls, 1);
  EXPECT_EQ(mBelowIdtSeenWhenMigrated, Address(New));
  EXPECT_EQ(mServicesSeenByTheCallback, New);
  EXPECT_EQ(mBelowIdtSeenByTheCallback, Address(New));

  // What a module that kept the old pointer reaches: the poison word, as the table pointer and inside.
  EXPECT_EQ(Address(*Old), Poison);
  EXPECT_TRUE(AllWords(Old, sizeof(PEI_SERVICES_BLOCK) & ~3u, Poison));
  EXPECT_TRUE(AllWords(Pei.TemporaryMemory(), Pei.TemporaryMemorySize(), Poison));

  // The moved services work: the PPIs and the list are all there.
  void *Ppi = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, &Ppi), EFI_SUCCESS);
  void *Hob = nullptr;
  ASSERT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 64, &Hob), EFI_SUCCESS);
  EXPECT_LT(Address(Hob) + 64, Address(New));
  EXPECT_EQ(Pei.Hobs().size(), 5u);
}

// Permanent memory of any size, a multiple of 8 or not: the moved services lie on an 8-byte boundary, as
// high below its top as they fit, every pointer in them aligned; the list's memory ends where they begin,
// and they serve.
class MovedServicesBlock : public ::testing::TestWithParam<UINTN> {};

TEST_P(MovedServicesBlock, LiesOnAnEightByteBoundaryWhateverTheMemorysSize) {
  Bench::HostPeiFoundation Pei;
  void *Hob = nullptr;
  ASSERT_EQ(Pei.CreateHob(3, 48, &Hob), EFI_SUCCESS);
  Pei.Migration().MoveServices = TRUE;
  const UINTN Size = Pei.PermanentMemorySize() - GetParam();
  const UINTN Top = Address(Pei.PermanentMemory()) + Size;
  ASSERT_EQ(PeiFoundationInstallPermanentMemory(Pei.Foundation(), Pei.PermanentMemory(), Size), EFI_SUCCESS);

  const UINTN Block = Address(Pei.PeiServices());
  EXPECT_EQ(Block % 8, 0u);
  EXPECT_LE(Block + sizeof(PEI_SERVICES_BLOCK), Top);
  EXPECT_GT(Block + sizeof(PEI_SERVICES_BLOCK) + 8, Top);
  EXPECT_EQ(Pei.Phit()->EfiMemoryTop, Block);
  EXPECT_EQ(Pei.Phit()->EfiFreeMemoryTop, Block);
  UINTN BelowIdt = 0;
  std::memcpy(&BelowIdt, Pei.IdtBase() - 4, sizeof(BelowIdt));
  EXPECT_EQ(BelowIdt, Block);
  EXPECT_EQ(Pei.Services()->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  void *Ppi = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, &Ppi), EFI_SUCCESS);
  ASSERT_EQ(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 64, &Hob), EFI_SUCCESS);
  EXPECT_LE(Address(Hob) + 64, Block);
}

// The memory's size short of the default by 0 to 8 bytes: every remainder modulo 8.
INSTANTIATE_TEST_SUITE_P(SizeCut, MovedServicesBlock, ::testing::Range<UINTN>(0, 9));

TEST_F(PermanentMemory, MovedServicesMustFitWithTheList) {
  Pei.Migration().MoveServices = TRUE;
  EXPECT_EQ(PeiFoundationInstallPermanentMemory(Pei.Foundation(), Pei.PermanentMemory(), Used + 8),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(std::memcmp(Pei.TemporaryMemory(), Before.data(), Used), 0);
  EXPECT_EQ(mPermanentMemoryNotifications, 0);
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  // Without a poison word the old areas get the scrub fill, as the list always did.
  EXPECT_EQ(Pei.TemporaryMemory()[0], PEI_FOUNDATION_SCRUB_FILL);
}

// Descriptors that a module keeps in pool memory (a HOB of the list) are found where the list went, with
// the services moved or not; what they point at is the module's, and stays as it was.
int mPoolNotifications;
const EFI_PEI_NOTIFY_DESCRIPTOR *mPoolNotifiedWith;
EFI_STATUS OnPoolEvent(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, void *) {
  mPoolNotifications++;
  mPoolNotifiedWith = Descriptor;
  return EFI_SUCCESS;
}

class DescriptorsInTheList : public PermanentMemory, public ::testing::WithParamInterface<bool> {};

TEST_P(DescriptorsInTheList, AreFoundWhereTheListMoved) {
  static constexpr EFI_GUID PoolPpiGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  static constexpr EFI_GUID PoolEventGuid = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};
  static UINT32 PoolPpi = 0x504F4F4C;
  struct POOL {
    EFI_PEI_PPI_DESCRIPTOR Ppi;
    EFI_PEI_NOTIFY_DESCRIPTOR Notify;
  };
  mPoolNotifications = 0;
  EFI_HOB_GUID_TYPE *Hob = Pei.AddGuidHob(SomeGuid, sizeof(EFI_HOB_GUID_TYPE) + sizeof(POOL));
  ASSERT_NE(Hob, nullptr);
  POOL *Pool = reinterpret_cast<POOL *>(Hob + 1);
  Pool->Ppi = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &PoolPpiGuid, &PoolPpi};
  Pool->Notify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &PoolEventGuid,
                  OnPoolEvent};
  ASSERT_EQ(Pei.InstallPpi(&Pool->Ppi), EFI_SUCCESS);
  ASSERT_EQ(Pei.NotifyPpi(&Pool->Notify), EFI_SUCCESS);
  const UINTN Offset = Address(Pool) - Address(Pei.TemporaryMemory());
  Pei.Migration().MoveServices = GetParam() ? TRUE : FALSE;
  Pei.Migration().PoisonWord = GetParam() ? 0x0040CCCC : 0;
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);

  const POOL *Moved = reinterpret_cast<const POOL *>(Pei.PermanentMemory() + Offset);
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  void *Ppi = nullptr;
  ASSERT_EQ(Pei.LocatePpi(&PoolPpiGuid, &Ppi, 0, &Descriptor), EFI_SUCCESS);
  EXPECT_EQ(Descriptor, &Moved->Ppi);
  EXPECT_EQ(Ppi, &PoolPpi);
  const EFI_PEI_PPI_DESCRIPTOR Event = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                        &PoolEventGuid, nullptr};
  ASSERT_EQ(Pei.InstallPpi(&Event), EFI_SUCCESS);
  EXPECT_EQ(mPoolNotifications, 1);
  EXPECT_EQ(mPoolNotifiedWith, &Moved->Notify);
  // Descriptors outside the list stay where they are.
  EXPECT_EQ(Pei.Foundation()->Notifications[0], mPermanentMemoryNotify);
}

INSTANTIATE_TEST_SUITE_P(PermanentMemory, DescriptorsInTheList, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return std::string(Info.param ? "ServicesMovedToo" : "ServicesStay");
                         });

// Pages as AllocatePages gives them: from the top of the free memory, page-aligned, recorded in a memory
// allocation HOB; the free memory then ends below them.
TEST_F(PermanentMemory, AllocatedPagesComeFromTheTopOfTheFreeMemory) {
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  const EFI_PHYSICAL_ADDRESS FreeTop = Pei.Phit()->EfiFreeMemoryTop;
  const size_t HobsBefore = Pei.Hobs().size();
  void *Pages = nullptr;
  ASSERT_EQ(PeiFoundationAllocatePages(Pei.Foundation(), 3, &Pages), EFI_SUCCESS);
  const EFI_PHYSICAL_ADDRESS Base = Address(Pages);
  EXPECT_EQ(Base % PEI_FOUNDATION_PAGE_SIZE, 0u);
  EXPECT_LE(Base + 3 * PEI_FOUNDATION_PAGE_SIZE, FreeTop);
  EXPECT_GT(Base + 4 * PEI_FOUNDATION_PAGE_SIZE, FreeTop);
  EXPECT_EQ(Pei.Phit()->EfiFreeMemoryTop, Base);
  const std::vector<EFI_HOB_GENERIC_HEADER *> Hobs = Pei.Hobs();
  ASSERT_EQ(Hobs.size(), HobsBefore + 1);
  const EFI_HOB_GENERIC_HEADER *Allocation = Hobs[Hobs.size() - 2];
  ASSERT_EQ(Allocation->HobType, EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_EQ(Allocation->HobLength, sizeof(EFI_HOB_MEMORY_ALLOCATION));
  EFI_HOB_MEMORY_ALLOCATION Record;
  std::memcpy(&Record, Allocation, sizeof(Record));
  EXPECT_EQ(Record.AllocDescriptor.MemoryBaseAddress, Base);
  EXPECT_EQ(Record.AllocDescriptor.MemoryLength, 3u * PEI_FOUNDATION_PAGE_SIZE);
  EXPECT_EQ(Record.AllocDescriptor.MemoryType, 3u);  // EfiBootServicesCode

  // More pages than are free: nothing changes.
  const std::vector<UINT8> List(Pei.PermanentMemory(), Pei.PermanentMemory() + 0x400);
  EXPECT_EQ(PeiFoundationAllocatePages(Pei.Foundation(), 16, &Pages), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Pei.Phit()->EfiFreeMemoryTop, Base);
  EXPECT_EQ(std::vector<UINT8>(Pei.PermanentMemory(), Pei.PermanentMemory() + 0x400), List);
  EXPECT_EQ(PeiFoundationAllocatePages(Pei.Foundation(), 0, &Pages), EFI_INVALID_PARAMETER);
}

}  // namespace
