// Setting up a foundation and dispatching a module's entry point.
#include <HostPeiFoundation.h>

#include <SimulatedMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr EFI_GUID ModulePpiGuid = {0x5E1F0A11, 0x7C3D, 0x4B2A, {0x9E, 0x01, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
// Its address is what the tests compare; the value is not used.
int mModulePpi;
const EFI_PEI_PPI_DESCRIPTOR mModulePpiList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &ModulePpiGuid, &mModulePpi}};

// The entry point and the notifications are plain functions without a context argument, so they
// leave their traces in these globals for the tests to read.
std::vector<std::string> mEvents;
EFI_PEI_FILE_HANDLE mFileHandle;
const EFI_PEI_SERVICES **mPeiServices;

// Stands in for a module. The two events bracket InstallPpi, so anything that runs inside that
// call is logged between them. A failed install returns its own status; success becomes a warning,
// which a dispatcher that simply returned EFI_SUCCESS could not produce.
EFI_STATUS ModuleEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  mFileHandle = FileHandle;
  mPeiServices = PeiServices;
  mEvents.push_back("entry begins");
  EFI_STATUS Status = (*PeiServices)->InstallPpi(PeiServices, mModulePpiList);
  mEvents.push_back("entry ends");
  return Status == EFI_SUCCESS ? EFI_WARN_STALE_DATA : Status;  // a recognisable result
}

EFI_STATUS OnCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  mEvents.push_back("callback");
  return EFI_SUCCESS;
}

// A wrong pointer yields a different event text, so the comparison of the event list fails and
// shows the reason.
EFI_STATUS OnDispatch(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *Ppi) {
  mEvents.push_back(Ppi == &mModulePpi ? "dispatch notification" : "dispatch notification, wrong PPI");
  return EFI_SUCCESS;
}

class Dispatch : public ::testing::Test {
 protected:
  // Globals outlive a test, while gtest builds a new fixture, and with it a new Pei, for each one.
  void SetUp() override {
    mEvents.clear();
    mFileHandle = nullptr;
    mPeiServices = nullptr;
  }
  Bench::HostPeiFoundation Pei;
};

TEST_F(Dispatch, TheEntryPointGetsTheFileHandleAndTheServicesAndItsStatusComesBack) {
  // Differs from the default handle 0x00F1E000, so the check below shows that the argument itself
  // was passed on.
  auto *FileHandle = reinterpret_cast<EFI_PEI_FILE_HANDLE>(0x12345678);
  EXPECT_EQ(Pei.Dispatch(ModuleEntry, FileHandle), EFI_WARN_STALE_DATA);
  EXPECT_EQ(mFileHandle, FileHandle);
  EXPECT_EQ(mPeiServices, Pei.PeiServices());
  void *Ppi = nullptr;
  EXPECT_EQ(Pei.LocatePpi(&ModulePpiGuid, &Ppi), EFI_SUCCESS);
  EXPECT_EQ(Ppi, &mModulePpi);
}

TEST_F(Dispatch, CallbacksRunDuringTheEntryAndDispatchNotificationsAfterIt) {
  // The dispatch notification is registered first but expected last, so the order of events must
  // come from the notification type and not from the order of registration.
  const EFI_PEI_NOTIFY_DESCRIPTOR Notify[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH, &ModulePpiGuid, OnDispatch},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &ModulePpiGuid, OnCallback}};
  ASSERT_EQ(Pei.NotifyPpi(Notify), EFI_SUCCESS);
  Pei.Dispatch(ModuleEntry);
  EXPECT_EQ(mEvents, (std::vector<std::string>{"entry begins", "callback", "entry ends", "dispatch notification"}));

  // PPIs of earlier dispatches do not wake dispatch notifications again.
  mEvents.clear();
  // A lambda without captures converts to the entry point's function type. It installs nothing, so
  // the PPI still in the database is the only thing that could trigger a notification.
  Pei.Dispatch([](EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) { return EFI_SUCCESS; });
  EXPECT_TRUE(mEvents.empty());
}

TEST(FoundationSetUp, StoresTheServicesPointerBelowTheIdtBaseAndPointsTheIdtrThere) {
  Bench::HostPeiFoundation Pei;
  UINTN Stored = 0;
  // The services pointer occupies the 4 bytes directly below the IDT, the place where IA-32 PEI
  // code looks for it.
  std::memcpy(&Stored, Pei.IdtBase() - 4, sizeof(Stored));
  EXPECT_EQ(Stored, reinterpret_cast<UINTN>(Pei.PeiServices()));
  EXPECT_EQ(*Pei.PeiServices(), Pei.Services());
  const UINT32 IdtBase = Simulated::Machine::Instance().GetIdtr().Base;  // a copy: the field is unaligned
  EXPECT_EQ(IdtBase, reinterpret_cast<UINTN>(Pei.IdtBase()));
}

// The smallest usable area is 56 bytes of PHIT plus 8 for the end-of-list HOB, so 63 is refused
// and 64 accepted. Idt + 8 leaves room inside the array for the pointer stored below the base.
TEST(FoundationSetUp, RefusesAreasItCannotUse) {
  PEI_FOUNDATION Foundation;
  alignas(8) UINT8 Memory[128];
  alignas(8) UINT8 Idt[16];
  EXPECT_EQ(PeiFoundationInitialize(&Foundation, Memory, 56 + 8 - 1, Idt + 8), EFI_OUT_OF_RESOURCES);
  // The size would fit; the address is refused because it is not 8-byte aligned. The alignas on
  // Memory makes that certain.
  EXPECT_EQ(PeiFoundationInitialize(&Foundation, Memory + 4, 64, Idt + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiFoundationInitialize(&Foundation, nullptr, 64, Idt + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiFoundationInitialize(&Foundation, Memory, 64, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiFoundationInitialize(nullptr, Memory, 64, Idt + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiFoundationInitialize(&Foundation, Memory, 56 + 8, Idt + 8), EFI_SUCCESS);
  // Comes after the one successful initialization, so the null entry point is what gets refused.
  EXPECT_EQ(PeiFoundationDispatch(&Foundation, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
