// InstallPpi, LocatePpi and NotifyPpi as modules see them through the services table.
#include <HostPeiFoundation.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The three GUIDs are near twins: GuidB leaves GuidA only at its end and GuidC only in its first
// 32-bit field, so a lookup that compared just a part of a GUID would mix them up.
constexpr EFI_GUID GuidA = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
constexpr EFI_GUID GuidB = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBC}};
constexpr EFI_GUID GuidC = {0xCCCCCCCC, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

constexpr UINTN Ppi = EFI_PEI_PPI_DESCRIPTOR_PPI;
constexpr UINTN Last = EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN Callback = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;
constexpr UINTN Dispatch = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH;

// The tests compare the addresses of these variables and never read their values; PpiA2 serves as
// a second instance under GuidA.
int PpiA = 1, PpiB = 2, PpiA2 = 3;

// What the notification callbacks saw, in order.
struct NOTIFICATION_CALL {
  EFI_PEI_SERVICES **PeiServices;
  EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor;
  void *Ppi;
};
// Global because a notification callback is a plain function with no context argument through
// which it could reach the fixture.
std::vector<NOTIFICATION_CALL> Calls;

EFI_STATUS RecordNotification(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, void *Ppi) {
  Calls.push_back({PeiServices, Descriptor, Ppi});
  return EFI_SUCCESS;
}

class PpiDatabase : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture, and with it a new Pei, for each test, but Calls outlives them
  // and would carry old calls over.
  void SetUp() override { Calls.clear(); }
  Bench::HostPeiFoundation Pei;
};

TEST_F(PpiDatabase, LocatesInstalledPpisByGuidAndInstanceAcrossAList) {
  // Instances are counted per GUID from 0, not by position in the list: GuidA's instance 1 is
  // List[2], because the GuidB entry between them is skipped.
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi, &GuidA, &PpiA}, {Ppi, &GuidB, &PpiB}, {Ppi | Last, &GuidA, &PpiA2}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);

  void *Found = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found, 0, &Descriptor), EFI_SUCCESS);
  EXPECT_EQ(Found, &PpiA);
  // The caller's own descriptor comes back, not a copy, so an installed list has to stay in place
  // as long as the database is used.
  EXPECT_EQ(Descriptor, &List[0]);
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found, 1, &Descriptor), EFI_SUCCESS);
  EXPECT_EQ(Found, &PpiA2);
  EXPECT_EQ(Descriptor, &List[2]);
  EXPECT_EQ(Pei.LocatePpi(&GuidB, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &PpiB);
}

TEST_F(PpiDatabase, AMissingPpiIsNotFoundAndTheOutputIsLeftAlone) {
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi | Last, &GuidA, &PpiA}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);
  void *Found = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&GuidB, &Found), EFI_NOT_FOUND);  // differs from GuidA in its last byte only
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found, 1), EFI_NOT_FOUND);
  EXPECT_EQ(Found, nullptr);
}

TEST_F(PpiDatabase, ACallbackRunsWhenItsPpiIsInstalled) {
  const EFI_PEI_NOTIFY_DESCRIPTOR Notify[] = {{Callback | Last, &GuidA, RecordNotification}};
  ASSERT_EQ(Pei.NotifyPpi(Notify), EFI_SUCCESS);
  EXPECT_TRUE(Calls.empty());

  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi | Last, &GuidA, &PpiA}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].PeiServices, const_cast<EFI_PEI_SERVICES **>(Pei.PeiServices()));
  EXPECT_EQ(Calls[0].Descriptor, &Notify[0]);
  EXPECT_EQ(Calls[0].Ppi, &PpiA);
}

}  // namespace

namespace {

// Lists that InstallPpi or NotifyPpi refuse: nothing of them is installed or registered.
struct BAD_LIST_CASE {
  const char *Name;
  std::vector<std::pair<UINTN, const EFI_GUID *>> Entries;  // flags and GUID of each entry
};

class MalformedPpiLists : public PpiDatabase, public ::testing::WithParamInterface<BAD_LIST_CASE> {};

TEST_P(MalformedPpiLists, AreRefusedWholeByInstallPpi) {
  std::vector<EFI_PEI_PPI_DESCRIPTOR> List;
  for (auto [Flags, Guid] : GetParam().Entries) {
    List.push_back({Flags, Guid, &PpiA});
  }
  // Only a pointer is passed, with no length: the list ends at the entry marked Last, so the final
  // entry of every case below carries that flag.
  EXPECT_EQ(Pei.InstallPpi(List.data()), EFI_INVALID_PARAMETER);
  void *Found = nullptr;
  // GuidA is looked up because in GoodEntryThenBadOne it is the valid first entry; finding it
  // would mean the list was installed up to the bad one.
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found), EFI_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MalformedPpiLists,
    ::testing::Values(BAD_LIST_CASE{"NoPpiFlag", {{Last, &GuidA}}},
                      BAD_LIST_CASE{"NotifyFlagsInstead", {{Callback | Last, &GuidA}}},
                      BAD_LIST_CASE{"PpiAndNotifyFlags", {{Ppi | Dispatch | Last, &GuidA}}},
                      BAD_LIST_CASE{"NullGuid", {{Ppi | Last, nullptr}}},
                      BAD_LIST_CASE{"GoodEntryThenBadOne", {{Ppi, &GuidA}, {Callback | Last, &GuidB}}}),
    [](const ::testing::TestParamInfo<BAD_LIST_CASE> &Info) { return std::string(Info.param.Name); });

class MalformedNotifyLists : public PpiDatabase, public ::testing::WithParamInterface<BAD_LIST_CASE> {};

TEST_P(MalformedNotifyLists, AreRefusedWholeByNotifyPpi) {
  std::vector<EFI_PEI_NOTIFY_DESCRIPTOR> List;
  for (auto [Flags, Guid] : GetParam().Entries) {
    List.push_back({Flags, Guid, RecordNotification});
  }
  EXPECT_EQ(Pei.NotifyPpi(List.data()), EFI_INVALID_PARAMETER);
  // Both GUIDs used in the cases are installed, so an entry that had been registered in spite of
  // the refusal would show up in Calls.
  const EFI_PEI_PPI_DESCRIPTOR Install[] = {{Ppi, &GuidA, &PpiA}, {Ppi | Last, &GuidB, &PpiB}};
  ASSERT_EQ(Pei.InstallPpi(Install), EFI_SUCCESS);
  EXPECT_TRUE(Calls.empty());
}

// The flag rule is reversed here: an entry needs a notify flag, and the PPI flag spoils it even
// next to one, as in NotifyAndPpiFlags.
INSTANTIATE_TEST_SUITE_P(
    Lists, MalformedNotifyLists,
    ::testing::Values(BAD_LIST_CASE{"NoNotifyFlag", {{Last, &GuidA}}},
                      BAD_LIST_CASE{"PpiFlagInstead", {{Ppi | Last, &GuidA}}},
                      BAD_LIST_CASE{"NotifyAndPpiFlags", {{Callback | Ppi | Last, &GuidA}}},
                      BAD_LIST_CASE{"NullGuid", {{Callback | Last, nullptr}}},
                      BAD_LIST_CASE{"GoodEntryThenBadOne", {{Callback, &GuidA}, {Ppi | Last, &GuidB}}}),
    [](const ::testing::TestParamInfo<BAD_LIST_CASE> &Info) { return std::string(Info.param.Name); });

TEST_F(PpiDatabase, NullListsAndArgumentsAreInvalid) {
  void *Found = nullptr;
  EXPECT_EQ(Pei.InstallPpi(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pei.NotifyPpi(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pei.LocatePpi(nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pei.LocatePpi(&GuidA, nullptr), EFI_INVALID_PARAMETER);
  const EFI_PEI_NOTIFY_DESCRIPTOR NoCallback[] = {{Callback | Last, &GuidA, nullptr}};
  EXPECT_EQ(Pei.NotifyPpi(NoCallback), EFI_INVALID_PARAMETER);
}

// A list that never marks its last entry is read no further than the database has room for.
TEST_F(PpiDatabase, AListWithoutItsLastMarkIsRefusedWithinTheDatabaseRoom) {
  // The vector has exactly as many entries as the database has slots, so reading one more while
  // looking for Last would run past its end.
  std::vector<EFI_PEI_PPI_DESCRIPTOR> List(PEI_FOUNDATION_MAX_PPIS, EFI_PEI_PPI_DESCRIPTOR{Ppi, &GuidA, &PpiA});
  EXPECT_EQ(Pei.InstallPpi(List.data()), EFI_OUT_OF_RESOURCES);
  List.back().Flags |= Last;
  // Success here also shows that the refused attempt left nothing behind: one slot still taken
  // would leave no room for the whole list.
  EXPECT_EQ(Pei.InstallPpi(List.data()), EFI_SUCCESS);  // exactly fills the database
  const EFI_PEI_PPI_DESCRIPTOR One[] = {{Ppi | Last, &GuidB, &PpiB}};
  EXPECT_EQ(Pei.InstallPpi(One), EFI_OUT_OF_RESOURCES);
  void *Found = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found, PEI_FOUNDATION_MAX_PPIS - 1), EFI_SUCCESS);
  EXPECT_EQ(Pei.LocatePpi(&GuidB, &Found), EFI_NOT_FOUND);
}

TEST_F(PpiDatabase, ACallbackForAnInstalledPpiRunsAtOnceForEachInstance) {
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi, &GuidA, &PpiA}, {Ppi, &GuidB, &PpiB}, {Ppi | Last, &GuidA, &PpiA2}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);
  const EFI_PEI_NOTIFY_DESCRIPTOR Notify[] = {{Callback | Last, &GuidA, RecordNotification}};
  // No installation follows, so both calls come from inside NotifyPpi, which serves the PPIs
  // already there and passes over GuidB.
  ASSERT_EQ(Pei.NotifyPpi(Notify), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Ppi, &PpiA);
  EXPECT_EQ(Calls[1].Ppi, &PpiA2);
  EXPECT_EQ(Calls[1].Descriptor, &Notify[0]);
}

TEST_F(PpiDatabase, EveryMatchingEntryOfANotifyListIsServedInRegistrationOrder) {
  // The GuidB entry comes first and has to stay silent: one installation of GuidA gives two calls,
  // for Notify[1] and then Notify[2].
  const EFI_PEI_NOTIFY_DESCRIPTOR Notify[] = {
      {Callback, &GuidB, RecordNotification}, {Callback, &GuidA, RecordNotification},
      {Callback | Last, &GuidA, RecordNotification}};
  ASSERT_EQ(Pei.NotifyPpi(Notify), EFI_SUCCESS);
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi | Last, &GuidA, &PpiA}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Descriptor, &Notify[1]);
  EXPECT_EQ(Calls[1].Descriptor, &Notify[2]);
}

// A callback may register the next notification, as the module does when a PPI it needs is missing;
// it runs once, when that PPI arrives.
const EFI_PEI_NOTIFY_DESCRIPTOR mSecondNotify[] = {{Callback | Last, &GuidB, RecordNotification}};

// Records its own call first, then registers through the services table it was handed.
// mSecondNotify lives at namespace scope because its descriptor is still needed after this
// function has returned.
EFI_STATUS RegisterSecond(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, void *Ppi) {
  RecordNotification(PeiServices, Descriptor, Ppi);
  // The callback receives the table pointer without const, but NotifyPpi takes it with const, and
  // C++ has no implicit conversion between these double pointers.
  const EFI_PEI_SERVICES **Services = const_cast<const EFI_PEI_SERVICES **>(PeiServices);
  return (*Services)->NotifyPpi(Services, mSecondNotify);
}

TEST_F(PpiDatabase, ACallbackCanRegisterAnotherNotification) {
  const EFI_PEI_NOTIFY_DESCRIPTOR First[] = {{Callback | Last, &GuidA, RegisterSecond}};
  ASSERT_EQ(Pei.NotifyPpi(First), EFI_SUCCESS);
  const EFI_PEI_PPI_DESCRIPTOR InstallA[] = {{Ppi | Last, &GuidA, &PpiA}};
  ASSERT_EQ(Pei.InstallPpi(InstallA), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 1u);

  const EFI_PEI_PPI_DESCRIPTOR InstallB[] = {{Ppi | Last, &GuidB, &PpiB}};
  // First asks for GuidA and is not run again, so the count goes from 1 to 2 through mSecondNotify
  // alone.
  ASSERT_EQ(Pei.InstallPpi(InstallB), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].Descriptor, &mSecondNotify[0]);
  EXPECT_EQ(Calls[1].Ppi, &PpiB);
}

// A callback that registers a notification for the very PPI being installed is served once, by NotifyPpi.
const EFI_PEI_NOTIFY_DESCRIPTOR mSameNotify[] = {{Callback | Last, &GuidA, RecordNotification}};

// Records nothing itself, so that Calls counts only the runs of mSameNotify.
EFI_STATUS RegisterSame(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  const EFI_PEI_SERVICES **Services = const_cast<const EFI_PEI_SERVICES **>(PeiServices);
  return (*Services)->NotifyPpi(Services, mSameNotify);
}

TEST_F(PpiDatabase, ANotificationRegisteredDuringTheInstallationRunsOnce) {
  const EFI_PEI_NOTIFY_DESCRIPTOR First[] = {{Callback | Last, &GuidA, RegisterSame}};
  ASSERT_EQ(Pei.NotifyPpi(First), EFI_SUCCESS);
  const EFI_PEI_PPI_DESCRIPTOR InstallA[] = {{Ppi | Last, &GuidA, &PpiA}};
  ASSERT_EQ(Pei.InstallPpi(InstallA), EFI_SUCCESS);
  // A count of 2 would mean that the running InstallPpi also reached the entry added during its
  // pass, after NotifyPpi had served it.
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Descriptor, &mSameNotify[0]);
}

TEST_F(PpiDatabase, LocatePpiFailsForTheChosenGuidOnly) {
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi, &GuidA, &PpiA}, {Ppi | Last, &GuidC, &PpiB}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);
  Pei.Faults().LocatePpiFails = TRUE;
  Pei.Faults().LocatePpiGuid = GuidA;

  void *Found = nullptr;
  // The PPI is installed, so this status comes from the fault setting, which answers EFI_NOT_FOUND
  // until LocatePpiStatus is given another value.
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found), EFI_NOT_FOUND);
  EXPECT_EQ(Found, nullptr);
  Pei.Faults().LocatePpiStatus = EFI_UNSUPPORTED;
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ(Found, nullptr);
  EXPECT_EQ(Pei.LocatePpi(&GuidC, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &PpiB);
}

TEST_F(PpiDatabase, AFailingNotifyPpiRegistersNothing) {
  Pei.Faults().NotifyPpiStatus = EFI_OUT_OF_RESOURCES;
  const EFI_PEI_NOTIFY_DESCRIPTOR Notify[] = {{Callback | Last, &GuidA, RecordNotification}};
  EXPECT_EQ(Pei.NotifyPpi(Notify), EFI_OUT_OF_RESOURCES);
  // With the fault lifted the installation works normally, so an entry kept by the failed
  // NotifyPpi would now be called.
  Pei.Faults().NotifyPpiStatus = EFI_SUCCESS;
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi | Last, &GuidA, &PpiA}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);
  EXPECT_TRUE(Calls.empty());
}

}  // namespace
