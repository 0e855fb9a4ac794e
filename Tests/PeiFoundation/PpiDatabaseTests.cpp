// InstallPpi, LocatePpi and NotifyPpi as modules see them through the services table.
#include <HostPeiFoundation.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr EFI_GUID GuidA = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
constexpr EFI_GUID GuidB = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBC}};
constexpr EFI_GUID GuidC = {0xCCCCCCCC, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

constexpr UINTN Ppi = EFI_PEI_PPI_DESCRIPTOR_PPI;
constexpr UINTN Last = EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN Callback = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;
constexpr UINTN Dispatch = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH;

int PpiA = 1, PpiB = 2, PpiA2 = 3;

// What the notification callbacks saw, in order.
struct NOTIFICATION_CALL {
  EFI_PEI_SERVICES **PeiServices;
  EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor;
  void *Ppi;
};
std::vector<NOTIFICATION_CALL> Calls;

EFI_STATUS RecordNotification(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, void *Ppi) {
  Calls.push_back({PeiServices, Descriptor, Ppi});
  return EFI_SUCCESS;
}

class PpiDatabase : public ::testing::Test {
 protected:
  void SetUp() override { Calls.clear(); }
  Bench::HostPeiFoundation Pei;
};

TEST_F(PpiDatabase, LocatesInstalledPpisByGuidAndInstanceAcrossAList) {
  const EFI_PEI_PPI_DESCRIPTOR List[] = {{Ppi, &GuidA, &PpiA}, {Ppi, &GuidB, &PpiB}, {Ppi | Last, &GuidA, &PpiA2}};
  ASSERT_EQ(Pei.InstallPpi(List), EFI_SUCCESS);

  void *Found = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&GuidA, &Found, 0, &Descriptor), EFI_SUCCESS);
  EXPECT_EQ(Found, &PpiA);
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
