// The entry with a constructor list of this program's own: a constructor that fails, one that warns and
// one that succeeds. The failure is reported from the entry's source file and start-up goes on.
#include "ModuleEntryFixture.h"

#include <AssertionReports.h>
#include <gmock/gmock.h>

#include <vector>

namespace {

struct ConstructorCall {
  int Which;
  bool BodyHadRun;  // the services pointer was already saved
};
std::vector<ConstructorCall> Calls;

EFI_STATUS Record(int Which, EFI_STATUS Status) {
  Calls.push_back({Which, mPeiServices != nullptr});
  return Status;
}
EFI_STATUS OutOfResourcesConstructor() { return Record(1, EFI_OUT_OF_RESOURCES); }
EFI_STATUS WarningConstructor() { return Record(2, EFI_WARN_STALE_DATA); }
EFI_STATUS SucceedingConstructor() { return Record(3, EFI_SUCCESS); }

// The fixed UART's transcript, the report's line number shown as N.
const char *const ExpectedTranscript =
    "\r\nASSERT_RETURN_ERROR (Status = Out of Resources)\r\n"
    "ASSERT [Corvale] AutoGen.cpp(N): !(((INTN)(RETURN_STATUS)(Status)) < 0)\r\n"
    "[CORVALE] CorvaleEntryPoint ENTRY\r\n";

class FailingConstructor : public ModuleEntry {
 protected:
  FailingConstructor() { Calls.clear(); }
};

}  // namespace

const MODULE_CONSTRUCTOR mModuleConstructors[] = {OutOfResourcesConstructor, WarningConstructor, SucceedingConstructor,
                                                  nullptr};

TEST_F(FailingConstructor, ConstructorsRunInOrderBeforeTheBodyWhichStillInstallsThePpi) {
  EXPECT_EQ(Enter(), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 3u);
  for (int Index = 0; Index < 3; ++Index) {
    EXPECT_EQ(Calls[Index].Which, Index + 1);
    EXPECT_FALSE(Calls[Index].BodyHadRun);
  }
  EXPECT_EQ(Consumer.Locate(), EFI_SUCCESS);
  EXPECT_EQ(Consumer.Ppi(), &mAdapterPpi);
}

TEST_F(FailingConstructor, FailureIsReportedFromTheEntrysSourceFile) {
  EXPECT_EQ(Enter(), EFI_SUCCESS);
  EXPECT_EQ(WithLineNumbersAs(Capture.FixedTranscript(), "N"), ExpectedTranscript);
  EXPECT_EQ(Capture.PlatformTranscript(), "");
}

TEST_F(FailingConstructor, HaltingReportHoldsTheEntryUntilReleased) {
  Capture.SetAssertHalt(0x40);
  Capture.Machine().ReleaseDeadLoopAfter(50);
  EXPECT_EQ(Enter(), EFI_SUCCESS);
  EXPECT_EQ(Capture.Machine().PauseCount(), 50u);  // one report only: the warning is not an error
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Consumer.Locate(), EFI_SUCCESS);
}
