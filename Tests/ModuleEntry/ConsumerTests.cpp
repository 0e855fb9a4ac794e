// What a consumer of the adapter PPI meets, checked once for each consumer: the one written in C++ and the
// one written in C from the headers the module installs. It locates the PPI under its GUID, finds the head
// and a clean block, calls each service through the PPI's slots, and has _ProgramPrmrr hand its block to
// the reserved-memory PPI. The consumer in C also finds the static pointer table through MM7.
#include "ModuleEntryFixture.h"

#include <Library/HobLib.h>
#include <Library/SysHostPointerLib.h>

#include <gmock/gmock.h>

namespace {

std::array<UINT8, PARAMETER_BLOCK_SIZE> BlockOf(const UINT8 *Bytes) {
  std::array<UINT8, PARAMETER_BLOCK_SIZE> Copy{};
  std::memcpy(Copy.data(), Bytes, Copy.size());
  return Copy;
}

// The table that a table HOB holds.
STATIC_POINTER_TABLE *TableIn(void *Hob) {
  return reinterpret_cast<STATIC_POINTER_TABLE *>(static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE));
}

template <typename CONSUMER>
class AConsumer : public ModuleEntryWith<CONSUMER> {};

using Consumers = testing::Types<Bench::AdapterPpiConsumer, Bench::AdapterPpiConsumerInC>;
TYPED_TEST_SUITE(AConsumer, Consumers);

}  // namespace

TYPED_TEST(AConsumer, LocatesTheAdapterPpiUnderItsGuid) {
  EXPECT_EQ(this->Enter(), EFI_SUCCESS);
  ASSERT_EQ(this->Consumer.Locate(), EFI_SUCCESS);
  EXPECT_EQ(this->Consumer.Ppi(), &mAdapterPpi);
  ASSERT_NE(this->Consumer.Descriptor(), nullptr);
  EXPECT_EQ(this->Consumer.Descriptor()->Flags, 0x80000010u);
  EXPECT_EQ(this->Consumer.Descriptor()->Guid, &gAdapterPpiGuid);
  EXPECT_EQ(mPeiServices, this->Pei.PeiServices());
  EXPECT_EQ(mReservedMemoryPpi, nullptr);
}

TYPED_TEST(AConsumer, FindsNoPpiBeforeTheEntry) { EXPECT_EQ(this->Consumer.Locate(), EFI_NOT_FOUND); }

// What a consumer finds once the entry has run: the head as the module publishes it, a cleared block, and
// services that answer.
TYPED_TEST(AConsumer, FindsTheHeadACleanBlockAndServicesThatAnswer) {
  EXPECT_EQ(this->Enter(), EFI_SUCCESS);
  ASSERT_EQ(this->Consumer.Locate(), EFI_SUCCESS);
  EXPECT_EQ(this->Consumer.Ppi()->Head[0], 1u);
  EXPECT_EQ(this->Consumer.Ppi()->Head[1], 0u);
  EXPECT_THAT(this->Consumer.Ppi()->ParameterBlock, testing::Each(0));
  EXPECT_EQ(this->Consumer.ServiceUnsupported(), EFI_UNSUPPORTED);
  ADAPTER_PPI Other = {};
  EXPECT_EQ(this->Consumer.ClearFieldsUnsupported(&Other), EFI_UNSUPPORTED);
}

TYPED_TEST(AConsumer, HasClearFieldsUnsupportedClearTwoFieldsOfTheGivenPpi) {
  this->EnterAndLocate();
  ADAPTER_PPI Other;
  std::memset(&Other, 0xFF, sizeof(Other));
  EXPECT_EQ(this->Consumer.ClearFieldsUnsupported(&Other), EFI_UNSUPPORTED);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Other);
  for (size_t Offset = 0; Offset < sizeof(Other); ++Offset) {
    bool Cleared = (Offset >= 24 && Offset < 32) || (Offset >= 88 && Offset < 96);
    EXPECT_EQ(Bytes[Offset], Cleared ? 0x00 : 0xFF) << "PPI offset " << Offset;
  }
  EXPECT_EQ(this->Capture.FixedTranscript(), EntryLine);  // nothing printed after the entry
}

TYPED_TEST(AConsumer, HearsServiceUnsupportedAnswerUnsupportedWithoutAPortAccess) {
  this->EnterAndLocate();
  this->Capture.Machine().ClearPortLog();
  EXPECT_EQ(this->Consumer.ServiceUnsupported(), EFI_UNSUPPORTED);
  EXPECT_TRUE(this->Capture.Machine().PortLog().empty());
}

TYPED_TEST(AConsumer, HasProgramPrmrrHandTheBlockToAPresentProvider) {
  for (EFI_STATUS ProgramStatus : {EFI_SUCCESS, EFI_WARN_STALE_DATA, EFI_UNSUPPORTED, EFI_OUT_OF_RESOURCES}) {
    SCOPED_TRACE(testing::Message() << "Program returns 0x" << std::hex << ProgramStatus);
    ModuleGlobals::RestoreAsLoaded();
    Bench::HostPeiFoundation Pei;
    Bench::ReservedMemoryProvider Present;
    ASSERT_EQ(Present.Install(Pei.PeiServices()), EFI_SUCCESS);
    ASSERT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);
    TypeParam User{Pei.PeiServices()};
    ASSERT_EQ(User.Locate(), EFI_SUCCESS);
    Present.SetProgramStatus(ProgramStatus);
    const UINT32 Head[2] = {Present.Ppi()->Head[0], Present.Ppi()->Head[1]};

    User.WriteRequest(TypeParam::Request(0x10));
    EXPECT_EQ(User.ProgramPrmrr(), ProgramStatus);

    ASSERT_EQ(Present.ProgramCalls().size(), 1u);
    EXPECT_EQ(Present.ProgramCalls()[0].This, Present.Ppi());
    EXPECT_EQ(Present.ProgramCalls()[0].ParameterBlock, TypeParam::Request(0x10));
    EXPECT_EQ(BlockOf(Present.Ppi()->ParameterBlock), TypeParam::Request(0x10));
    EXPECT_EQ(Present.Ppi()->Head[0], Head[0]);
    EXPECT_EQ(Present.Ppi()->Head[1], Head[1]);
    EXPECT_THAT(Present.PrivateBytes(), testing::Each(0x77));
    EXPECT_EQ(mReservedMemoryPpi, Present.Ppi());
  }
}

TYPED_TEST(AConsumer, HearsProgramPrmrrReportTheLookupWithoutProviderAndTryAgainLater) {
  this->EnterAndLocate();
  this->Consumer.WriteRequest(TypeParam::Request(1));
  EXPECT_EQ(this->Consumer.ProgramPrmrr(), EFI_NOT_FOUND);
  EXPECT_EQ(this->Consumer.ProgramPrmrr(), EFI_NOT_FOUND);
  EXPECT_EQ(mReservedMemoryPpi, nullptr);

  ASSERT_EQ(this->Provider.Install(this->Pei.PeiServices()), EFI_SUCCESS);
  this->Provider.SetProgramStatus(EFI_WARN_STALE_DATA);
  this->Consumer.WriteRequest(TypeParam::Request(2));
  EXPECT_EQ(this->Consumer.ProgramPrmrr(), EFI_WARN_STALE_DATA);
  ASSERT_EQ(this->Provider.ProgramCalls().size(), 1u);
  EXPECT_EQ(this->Provider.ProgramCalls()[0].ParameterBlock, TypeParam::Request(2));
}

// The consumer in C finds the table that the module's constructor published, where the HOB list holds it,
// before permanent memory and after the table moved with the list.
TEST_F(ModuleEntry, TheConsumerInCFindsTheStaticPointerTableThroughMm7) {
  EXPECT_EQ(CConsumerFindTable(), nullptr);  // MM7 holds 0 before the entry
  ASSERT_EQ(Enter(), EFI_SUCCESS);
  void *Table = FindFirstGuidHob(&gStaticPointerTableHobGuid);
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(CConsumerFindTable(), TableIn(Table));

  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  void *Moved = FindFirstGuidHob(&gStaticPointerTableHobGuid);
  ASSERT_NE(Moved, Table);
  STATIC_POINTER_TABLE *Found = CConsumerFindTable();
  EXPECT_EQ(Found, TableIn(Moved));
  ASSERT_NE(Found, nullptr);
  Found->Pointers[3] = 0x12345678;  // a record another module keeps there
  EXPECT_EQ(TableIn(Moved)->Pointers[3], 0x12345678u);
}

// MM7 pointing anywhere but at a table in its HOB gives the consumer in C no table.
TEST_F(ModuleEntry, TheConsumerInCTakesNoTableThatMm7DoesNotPointAt) {
  ASSERT_EQ(Enter(), EFI_SUCCESS);
  EFI_HOB_GUID_TYPE *Hob = static_cast<EFI_HOB_GUID_TYPE *>(FindFirstGuidHob(&gStaticPointerTableHobGuid));
  ASSERT_NE(Hob, nullptr);
  STATIC_POINTER_TABLE *Table = TableIn(Hob);
  const UINT64 Address = reinterpret_cast<UINTN>(Table);
  for (UINT64 Mm7 : {Address + 8, Address | (1ULL << 32), UINT64{0}, UINT64{8}}) {
    Capture.Machine().SetMm7(0, Mm7);
    EXPECT_EQ(CConsumerFindTable(), nullptr) << std::hex << Mm7;
  }
  Capture.Machine().SetMm7(0, Address);
  ASSERT_NE(CConsumerFindTable(), nullptr);
  Hob->Header.HobLength = 343;
  EXPECT_EQ(CConsumerFindTable(), nullptr);
  Hob->Header.HobLength = 344;
  Hob->Name.Data4[7] ^= 1;
  EXPECT_EQ(CConsumerFindTable(), nullptr);
  Hob->Name.Data4[7] ^= 1;
  Hob->Header.HobType = EFI_HOB_TYPE_UNUSED;
  EXPECT_EQ(CConsumerFindTable(), nullptr);
}
