// Finding the PEI services through the IDTR, afresh at every call.
#include <HostPeiFoundation.h>
#include <Library/HobLib.h>
#include <Library/PeiServicesTablePointerLib.h>

#include <SimulatedMachine.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr EFI_GUID SomeGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

void PointIdtrAt(UINT8 *IdtBase) {
  IA32_DESCRIPTOR Idtr{};
  Idtr.Limit = 0x7FF;
  Idtr.Base = reinterpret_cast<UINTN>(IdtBase);
  Simulated::Machine::Instance().SetIdtr(Idtr);
}

TEST(ServicesPointer, IsTheOneTheFoundationStoredBelowTheIdt) {
  Bench::HostPeiFoundation Pei;
  PEI_SERVICES_POINTER PeiServices = GetPeiServicesTablePointer();
  EXPECT_EQ(PeiServices, Pei.PeiServices());
  ASSERT_NE(PeiServices, nullptr);
  EXPECT_EQ((*PeiServices)->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  EXPECT_EQ(GetHobListHead(), Pei.Phit());
}

TEST(ServicesPointer, FollowsTheIdtrAtEveryCall) {
  Bench::HostPeiFoundation First;
  Bench::HostPeiFoundation Second;  // owns the IDTR now
  EXPECT_EQ(GetPeiServicesTablePointer(), Second.PeiServices());
  EXPECT_EQ(GetHobListHead(), Second.Phit());

  PointIdtrAt(First.IdtBase());
  EXPECT_EQ(GetPeiServicesTablePointer(), First.PeiServices());
  EXPECT_EQ(GetHobListHead(), First.Phit());
  ASSERT_NE(BuildGuidDataHob(&SomeGuid, 16), nullptr);
  EXPECT_EQ(First.Hobs().size(), 3u);
  EXPECT_EQ(Second.Hobs().size(), 2u);
}

// An IDT at an address that is not a multiple of 4: the pointer below it is read all the same.
TEST(ServicesPointer, IsFoundBelowAnIdtAtAnOddAddress) {
  Bench::HostPeiFoundation Pei;
  alignas(8) UINT8 Idt[8 + 256] = {};
  PEI_SERVICES_POINTER Stored = Pei.PeiServices();
  std::memcpy(Idt + 3, &Stored, sizeof(Stored));
  PointIdtrAt(Idt + 3 + sizeof(Stored));
  EXPECT_EQ(GetPeiServicesTablePointer(), Stored);
  EXPECT_EQ(GetHobListHead(), Pei.Phit());
  Simulated::Machine::Instance().SetIdtr(IA32_DESCRIPTOR{});
}

// With nothing below the IDT every operation answers null instead of calling through a null table.
TEST(ServicesPointer, WithoutAServicesPointerNothingIsFoundOrCreated) {
  alignas(8) UINT8 Idt[8 + 256] = {};
  PointIdtrAt(Idt + 8);
  EXPECT_EQ(GetPeiServicesTablePointer(), nullptr);
  EXPECT_EQ(GetHobListHead(), nullptr);
  EXPECT_EQ(FindFirstGuidHob(&SomeGuid), nullptr);
  EXPECT_EQ(CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, 32), nullptr);
  EXPECT_EQ(BuildGuidDataHob(&SomeGuid, 8), nullptr);
  Simulated::Machine::Instance().SetIdtr(IA32_DESCRIPTOR{});
}

}  // namespace
