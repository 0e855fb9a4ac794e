// The bench's MP services: what the module relies on from StartupAllAPs.
#include <gtest/gtest.h>

#include <BenchMpServices.h>
#include <PlatformOperations.h>
#include <SimulatedMachine.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Simulated::Machine;

// Checks how the bench's simulated application processors behave behind the StartupAllAPs call:
// whether their procedures overlap, whether the call waits for them, and whose MM7 they load. The
// procedures share state through a Rendezvous, made of atomics because several processors update
// it at once. The test keeps it on its stack and passes its address as the argument, so the call
// must not return before the last procedure is done with it. The fixture resets the simulated
// machine first, so MM7 values don't carry over between tests.
struct Rendezvous {
  UINTN Expected;
  std::atomic<UINTN> Arrived{0};
  std::atomic<UINTN> Finished{0};
  std::atomic<UINTN> Running{0};
  std::atomic<UINTN> MostAtOnce{0};
  std::atomic<bool> AllMet{true};
};

// Waits (with a deadline, so that a fault fails instead of hanging) until every processor has arrived.
void MeetEveryone(void *Argument) {
  auto &Meeting = *static_cast<Rendezvous *>(Argument);
  ++Meeting.Arrived;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // This ends well only if all processors are inside at once. Run one after another, the first
  // would wait for others that cannot arrive, and would clear AllMet at the deadline.
  while (Meeting.Arrived.load() < Meeting.Expected) {
    if (std::chrono::steady_clock::now() > Deadline) {
      Meeting.AllMet = false;
      break;
    }
    std::this_thread::yield();
  }
  // The pause comes before Finished is counted, so a call that returned early would be caught with
  // Finished below Expected.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ++Meeting.Finished;
}

void CountOverlap(void *Argument) {
  auto &Meeting = *static_cast<Rendezvous *>(Argument);
  UINTN Now = ++Meeting.Running;
  UINTN Most = Meeting.MostAtOnce.load();
  // A failed exchange reloads Most, so the loop ends once this count is stored or another
  // processor has stored one at least as high.
  while (Now > Most && !Meeting.MostAtOnce.compare_exchange_weak(Most, Now)) {
  }
  // Staying counted in Running for a while gives any other processor the time to overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --Meeting.Running;
  ++Meeting.Finished;
}

// Each processor loads its own number into its MM7.
void LoadProcessorNumber(void *) {
  UINT64 Value = 0x100 + Machine::CurrentProcessor();
  PlatformLoadMm7(&Value);
}

class BenchMpServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { Machine::Instance().Reset(); }
  EFI_STATUS StartupAllAPs(Bench::MpServices &Mp, EFI_AP_PROCEDURE Procedure, BOOLEAN SingleThread, void *Argument) {
    return Mp.Ppi()->StartupAllAPs(nullptr, Mp.Ppi(), Procedure, SingleThread, 0, Argument);
  }
};

TEST_F(BenchMpServicesTest, WithoutApplicationProcessorsNothingIsStarted) {
  Bench::MpServices Mp(0);
  Rendezvous Meeting{0};
  // The status is an error code, yet it only says that there was nobody to start.
  EXPECT_EQ(StartupAllAPs(Mp, CountOverlap, FALSE, &Meeting), EFI_NOT_STARTED);
  EXPECT_EQ(Meeting.Finished.load(), 0u);
}

TEST_F(BenchMpServicesTest, RunsOnEveryProcessorAtOnceAndReturnsWhenAllHaveFinished) {
  Bench::MpServices Mp(4);
  for (int Round = 0; Round < 3; ++Round) {  // the same threads serve every call
    Rendezvous Meeting{4};
    ASSERT_EQ(StartupAllAPs(Mp, MeetEveryone, FALSE, &Meeting), EFI_SUCCESS);
    EXPECT_EQ(Meeting.Finished.load(), 4u) << "round " << Round;
    EXPECT_TRUE(Meeting.AllMet.load()) << "round " << Round;
  }
}

TEST_F(BenchMpServicesTest, SingleThreadRunsOneProcessorAfterAnother) {
  Bench::MpServices Mp(3);
  Rendezvous Meeting{3};
  ASSERT_EQ(StartupAllAPs(Mp, CountOverlap, TRUE, &Meeting), EFI_SUCCESS);
  EXPECT_EQ(Meeting.Finished.load(), 3u);
  EXPECT_EQ(Meeting.MostAtOnce.load(), 1u);
}

TEST_F(BenchMpServicesTest, EachApplicationProcessorHasItsOwnMm7) {
  Bench::MpServices Mp(5);
  UINT64 Boot = 0xB007;
  PlatformLoadMm7(&Boot);
  ASSERT_EQ(StartupAllAPs(Mp, LoadProcessorNumber, FALSE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Machine::Instance().Mm7(0), 0xB007u);
  for (UINTN Index = 0; Index < 5; ++Index) {
    UINTN Processor = Bench::MpServices::ProcessorNumber(Index);
    EXPECT_EQ(Machine::Instance().Mm7(Processor), 0x100 + Processor);
  }
  // Processor 0 and five application processors use numbers 0 to 5, so nothing has loaded number
  // 6.
  EXPECT_EQ(Machine::Instance().Mm7(6), 0u);
}

TEST_F(BenchMpServicesTest, RecordsRequestsAndAnswersTheOtherQueries) {
  Bench::MpServices Mp(2);
  EXPECT_EQ(StartupAllAPs(Mp, nullptr, FALSE, nullptr), EFI_INVALID_PARAMETER);
  int Marker = 0;
  EXPECT_EQ(Mp.Ppi()->StartupAllAPs(nullptr, Mp.Ppi(), LoadProcessorNumber, FALSE, 7, &Marker), EFI_SUCCESS);
  // The call refused for its null procedure is recorded too, which puts the valid one at index 1.
  ASSERT_EQ(Mp.Requests().size(), 2u);
  EXPECT_EQ(Mp.Requests()[1].Procedure, LoadProcessorNumber);
  EXPECT_EQ(Mp.Requests()[1].TimeoutInMicroSeconds, 7u);
  EXPECT_EQ(Mp.Requests()[1].ProcedureArgument, &Marker);

  UINTN Total = 0;
  UINTN Enabled = 0;
  EXPECT_EQ(Mp.Ppi()->GetNumberOfProcessors(nullptr, Mp.Ppi(), &Total, &Enabled), EFI_SUCCESS);
  // The boot processor counts as well: 2 + 1.
  EXPECT_EQ(Total, 3u);
  EXPECT_EQ(Enabled, 3u);
  UINTN Self = 99;
  EXPECT_EQ(Mp.Ppi()->WhoAmI(nullptr, Mp.Ppi(), &Self), EFI_SUCCESS);
  EXPECT_EQ(Self, 0u);
  EXPECT_EQ(Mp.Descriptor()->Ppi, Mp.Ppi());
  EXPECT_EQ(Mp.Descriptor()->Flags, 0x80000010u);
}

}  // namespace
