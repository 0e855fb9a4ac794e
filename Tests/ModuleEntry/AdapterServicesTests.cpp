// The adapter PPI's services, called by a consumer through the slots of the PPI it located:
// _ProgramPrmrr's hand-over to the reserved-memory PPI in each state of the provider and of the services
// table (what every consumer meets, the two services that answer EFI_UNSUPPORTED among it, is
// ConsumerTests', for the consumers in C++ and in C).
#include "ModuleEntryFixture.h"

#include <AssertionReports.h>
#include <gmock/gmock.h>

#include <vector>

namespace {

// The tests call the adapter's services through the located PPI and watch the return status, the
// provider's recorded calls and the memory of both PPIs. _ProgramPrmrr turns on the global
// mReservedMemoryPpi: while it is null the call looks the provider up, copies the parameter block
// into the provider's PPI and returns what Program returns; once it is set the call answers
// EFI_UNSUPPORTED. Tests that need several first calls therefore build a new BootWithProvider for
// each. BlockOf copies a raw block into an array so that it can be compared with a request.
std::array<UINT8, PARAMETER_BLOCK_SIZE> BlockOf(const UINT8 *Bytes) {
  std::array<UINT8, PARAMETER_BLOCK_SIZE> Copy{};
  std::memcpy(Copy.data(), Bytes, Copy.size());
  return Copy;
}

// A module loaded and dispatched afresh, with the reserved-memory provider installed before it and a
// consumer that has located the adapter PPI.
struct BootWithProvider {
  // The order matters: globals left by an earlier boot are reset first, since a set
  // mReservedMemoryPpi would turn the next first call into EFI_UNSUPPORTED, and the consumer can
  // locate the adapter PPI only after the entry has installed it. Fatal assertions cannot be used
  // in a constructor, so users test HasFailure() afterwards.
  BootWithProvider() {
    ModuleGlobals::RestoreAsLoaded();
    EXPECT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
    EXPECT_EQ(Pei.Dispatch(ModuleEntryPoint), EFI_SUCCESS);
    EXPECT_EQ(Consumer.Locate(), EFI_SUCCESS);
  }
  // Declared first because Consumer is initialised from its services pointer; it is also destroyed
  // last.
  Bench::HostPeiFoundation Pei;
  Bench::ReservedMemoryProvider Provider;
  Bench::AdapterPpiConsumer Consumer{Pei.PeiServices()};
};

}  // namespace

TEST_F(ModuleEntry, ProgramPrmrrCopiesFromThePpiItIsGiven) {
  ASSERT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
  EnterAndLocate();
  ADAPTER_PPI Caller = mAdapterPpi;  // another instance, with the same services
  auto Request = Bench::AdapterPpiConsumer::Request(0x80);
  std::memcpy(Caller.ParameterBlock, Request.data(), Request.size());
  EXPECT_EQ(Caller.ProgramPrmrr(&Caller), EFI_SUCCESS);
  EXPECT_EQ(BlockOf(Provider.Ppi()->ParameterBlock), Request);
  // The request went only into Caller. The installed instance stays zero, which rules out a copy
  // taken from the global PPI.
  EXPECT_THAT(mAdapterPpi.ParameterBlock, testing::Each(0));
}

TEST_F(ModuleEntry, ProgramPrmrrReturnsTheLookupErrorAsReported) {
  ASSERT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
  EnterAndLocate();
  Pei.Faults().LocatePpiFails = TRUE;
  Pei.Faults().LocatePpiGuid = RESERVED_MEMORY_PPI_GUID;
  // A status other than EFI_NOT_FOUND shows that the lookup's own error is passed on and not
  // replaced by a fixed one.
  Pei.Faults().LocatePpiStatus = EFI_NOT_STARTED;
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_NOT_STARTED);
  EXPECT_TRUE(Provider.ProgramCalls().empty());
  Pei.Faults().LocatePpiFails = FALSE;
  // The same call succeeds once the fault is lifted, since the failure left nothing behind that
  // blocks a new lookup.
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_SUCCESS);
  EXPECT_EQ(Provider.ProgramCalls().size(), 1u);
}

TEST_F(ModuleEntry, EveryCallAfterASuccessfulLookupOnlyReports) {
  // The first Program either succeeds or fails; the later calls must behave the same in both
  // cases.
  for (EFI_STATUS FirstProgram : {EFI_SUCCESS, EFI_OUT_OF_RESOURCES}) {
    SCOPED_TRACE(testing::Message() << "first Program returns 0x" << std::hex << FirstProgram);
    BootWithProvider Boot;
    ASSERT_FALSE(testing::Test::HasFailure());
    Bench::HostPeiFoundation &Fresh = Boot.Pei;
    Bench::ReservedMemoryProvider &Present = Boot.Provider;
    Bench::AdapterPpiConsumer &User = Boot.Consumer;
    Present.SetProgramStatus(FirstProgram);
    User.WriteRequest(Bench::AdapterPpiConsumer::Request(0x40));
    EXPECT_EQ(User.ProgramPrmrr(), FirstProgram);

    // The provider goes away from the database's point of view: a lookup now would fail.
    Fresh.Faults().LocatePpiFails = TRUE;
    Fresh.Faults().LocatePpiGuid = RESERVED_MEMORY_PPI_GUID;
    // Program would now return success, so the EFI_UNSUPPORTED below can only come from the
    // adapter service itself.
    Present.SetProgramStatus(EFI_SUCCESS);
    for (UINT8 Seed : {0x50, 0x60, 0x70}) {
      User.WriteRequest(Bench::AdapterPpiConsumer::Request(Seed));
      EXPECT_EQ(User.ProgramPrmrr(), EFI_UNSUPPORTED);
    }
    EXPECT_EQ(Present.ProgramCalls().size(), 1u);
    // Still the first request: the later calls neither run Program nor copy their blocks.
    EXPECT_EQ(BlockOf(Present.Ppi()->ParameterBlock), Bench::AdapterPpiConsumer::Request(0x40));
    EXPECT_EQ(mReservedMemoryPpi, Present.Ppi());
  }
}

TEST_F(ModuleEntry, ProgramPrmrrLooksThePpiUpThroughTheServicesTableOfNow) {
  EnterAndLocate();
  EXPECT_EQ(mPeiServices, Pei.PeiServices());  // still saved as the entry received it
  Bench::HostPeiFoundation Elsewhere;  // another services table, now the current one in the IDT
  Bench::ReservedMemoryProvider There;
  ASSERT_EQ(There.Install(Elsewhere.PeiServices()), EFI_SUCCESS);
  ASSERT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_SUCCESS);
  EXPECT_EQ(There.ProgramCalls().size(), 1u);
  EXPECT_TRUE(Provider.ProgramCalls().empty());
}

// A foundation that moves its services table into permanent memory and poisons the old one: the
// provider arrives after that, and the first lookup that succeeds is made then.
TEST_F(ModuleEntry, ProgramPrmrrWorksWhenTheProviderComesAfterTheServicesMoved) {
  Pei.Migration().MoveServices = TRUE;
  Pei.Migration().PoisonWord = 0xDEADBEEF;
  EnterAndLocate();
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_NOT_FOUND);
  const PEI_SERVICES_POINTER AtEntry = Pei.PeiServices();
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  ASSERT_NE(Pei.PeiServices(), AtEntry);
  ASSERT_EQ(reinterpret_cast<UINTN>(*AtEntry), 0xDEADBEEFu);  // the table the entry saw is gone
  ASSERT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
  Consumer.WriteRequest(Bench::AdapterPpiConsumer::Request(0x5A));
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_SUCCESS);
  ASSERT_EQ(Provider.ProgramCalls().size(), 1u);
  EXPECT_EQ(mReservedMemoryPpi, Provider.Ppi());
  EXPECT_EQ(BlockOf(Provider.Ppi()->ParameterBlock), Bench::AdapterPpiConsumer::Request(0x5A));
}

// With no services pointer below the IDT the lookup has nothing to go through: the check reports it, and
// the call answers EFI_NOT_FOUND instead of calling through null; the next call, with the pointer back,
// looks up again.
TEST_F(ModuleEntry, ProgramPrmrrWithoutAServicesPointerReportsAndAnswersNotFound) {
  ASSERT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
  EnterAndLocate();
  UINT8 *BelowIdt = Pei.IdtBase() - 4;
  UINT32 Saved;
  std::memcpy(&Saved, BelowIdt, 4);
  std::memset(BelowIdt, 0, 4);
  Capture.ClearTranscripts();

  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_NOT_FOUND);
  const std::vector<TRANSCRIPT_PART> Parts = ReadTranscript(Capture.FixedTranscript());
  ASSERT_EQ(Parts.size(), 3u) << Capture.FixedTranscript();
  EXPECT_EQ(Parts[0].Text, BeginLine);
  ASSERT_TRUE(Parts[1].Report.has_value());
  EXPECT_EQ(Parts[1].Report->File, "PeiServicesTablePointer.cpp");
  EXPECT_EQ(Parts[1].Report->Description, "PeiServices != ((void *) 0)");
  EXPECT_EQ(Parts[2].Text, EndLine("Not Found"));
  EXPECT_TRUE(Provider.ProgramCalls().empty());
  EXPECT_EQ(mReservedMemoryPpi, nullptr);

  std::memcpy(BelowIdt, &Saved, 4);
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_SUCCESS);
  EXPECT_EQ(Provider.ProgramCalls().size(), 1u);
}
