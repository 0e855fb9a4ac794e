// The dispatcher: PEIMs in file order, a PEIM whose expression is false waits and is tried again after
// each PPI installation, the ones still waiting at the end are reported, nothing runs twice.
#include "VolumeFixture.h"

#include <gtest/gtest.h>

namespace VolumeTests {
namespace {

using Events = std::vector<std::string>;

std::string Push(const EFI_GUID &Guid) { return "PUSH " + Text(Guid); }

// The found events come first because adding a volume reports its files before Run starts any of
// them. Alpha is tried first, fails and is passed over, then runs once Beta has installed PpiX.
TEST(Dispatch, APeimWaitsForAPpiThatALaterPeimInstalls) {
  Dispatch Run;
  Run.Installs["Beta"] = {&PpiX};
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", Push(PpiX) + " END"), Peim("Beta", "TRUE END")})));
  Run.Run();
  EXPECT_EQ(Run.Finish(), 0u);
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Beta", "entry of Beta", "dispatched Beta", "entry of Alpha",
                                "dispatched Alpha"}));
}

TEST(Dispatch, APeimWaitingForAnInstallationFromOutsideRunsWhenItComes) {
  Dispatch Run;
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", Push(PpiX) + " " + Push(PpiY) + " AND END")})));
  Run.Run();
  EXPECT_EQ(Run.Events, (Events{"found Alpha"}));
  EXPECT_EQ(Run.Install(PpiY), EFI_SUCCESS);
  // PpiY alone leaves the AND false, so its installation adds no event. The next one completes the
  // expression and starts Alpha from inside Install, without another Run.
  EXPECT_EQ(Run.Events.size(), 1u);
  EXPECT_EQ(Run.Install(PpiX), EFI_SUCCESS);
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "entry of Alpha", "dispatched Alpha"}));
  EXPECT_EQ(Run.Finish(), 0u);
}

// Delta's expression would hold at the start, but the PEIMs are tried in file order and Alpha has
// installed PpiY by the time Delta's turn comes. Finish returns the number still waiting, here
// Gamma and Delta.
TEST(Dispatch, APeimWhoseExpressionStaysFalseIsReportedAsNeverDispatched) {
  Dispatch Run;
  Run.Installs["Alpha"] = {&PpiY};
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", "TRUE END"), Peim("Gamma", Push(PpiZ) + " END"),
                                Peim("Delta", Push(PpiY) + " NOT END")})));
  Run.Run();
  EXPECT_EQ(Run.Finish(), 2u);
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Gamma", "found Delta", "entry of Alpha", "dispatched Alpha",
                                "never dispatched Gamma", "never dispatched Delta"}));
  // The load hook is not called for a PEIM whose expression does not hold.
  EXPECT_EQ(Run.Loaded, (std::vector<std::string>{"Alpha"}));
}

TEST(Dispatch, APpiInstalledDuringAnEntryPointWaitsForThatEntryToReturn) {
  // Alpha installs X then Y; Beta (before it in the volume) needs both and runs only after Alpha returned.
  Dispatch Run;
  Run.Installs["Alpha"] = {&PpiX, &PpiY};
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Beta", Push(PpiX) + " " + Push(PpiY) + " AND END"), Peim("Alpha", "TRUE END")})));
  Run.Run();
  // "dispatched Alpha" must stand before "entry of Beta": the installations inside Alpha's entry
  // may not start Beta nested within it, even though both PPIs are present before Alpha returns.
  EXPECT_EQ(Run.Events, (Events{"found Beta", "found Alpha", "entry of Alpha", "dispatched Alpha", "entry of Beta",
                                "dispatched Beta"}));
}

TEST(Dispatch, NoPeimRunsTwice) {
  // Alpha installs the PPI its own expression and Beta's wait for; later installations change nothing.
  Dispatch Run;
  Run.Installs["Alpha"] = {&PpiX};
  // Alpha's expression is true when it is tried and turns false through its own installation,
  // which must not matter once it has run. The repeated Install and Run below are further chances
  // for a second start.
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", Push(PpiX) + " NOT END"), Peim("Beta", Push(PpiX) + " END")})));
  Run.Run();
  Run.Install(PpiX);
  Run.Run();
  EXPECT_EQ(Run.Finish(), 0u);
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Beta", "entry of Alpha", "dispatched Alpha", "entry of Beta",
                                "dispatched Beta"}));
}

TEST(Dispatch, APeimWithoutAnExpressionRunsAtOnce) {
  Dispatch Run;
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", "")})));
  Run.Run();
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "entry of Alpha", "dispatched Alpha"}));
}

// Each skipped file has a different reason, and Alpha comes last to show that the walk goes on
// past them.
TEST(Dispatch, FilesThatAreNoPeimsAreSkippedWithTheReason) {
  FfsImage::FILE_LAYOUT Raw;
  Raw.Name = PpiZ;
  Raw.Type = EFI_FV_FILETYPE_RAW;
  Raw.Raw = Bytes(20, 0x11);
  Bytes Deleted = Peim("Gone", "TRUE END");
  Bytes Pending = Peim("Half", "TRUE END");
  Bytes Volume = VolumeOf({FileOf(Raw), Deleted, Pending, Peim("Alpha", "TRUE END")});
  // Deleted after it was written; the other one written up to a valid header only (stored inverted).
  Volume[FileOffset(Volume, 1) + offsetof(EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~0x17);
  // State bits are stored inverted: 0x03 has the header bits without the data valid bit 0x04,
  // while 0x17 above has those three and the deleted bit 0x10. Neither checksum covers State, so
  // the byte can be changed in place.
  Volume[FileOffset(Volume, 2) + offsetof(EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~0x03);
  Dispatch Run;
  ASSERT_TRUE(Run.Add(Volume));
  Run.Run();
  char Offsets[3][40];
  for (unsigned Index = 0; Index < 3; Index++) {
    // The offsets depend on the sizes of the files before, so they are taken from the built volume
    // and not written as constants.
    std::snprintf(Offsets[Index], sizeof(Offsets[Index]), "skipped 0x%X: ", FileOffset(Volume, Index));
  }
  EXPECT_EQ(Run.Events, (Events{std::string(Offsets[0]) + "not a PEIM", std::string(Offsets[1]) + "deleted",
                                std::string(Offsets[2]) + "its data is not valid yet", "found Alpha",
                                "entry of Alpha", "dispatched Alpha"}));
}

TEST(Dispatch, AFileMarkedForUpdateIsStillDispatched) {
  Bytes Volume = VolumeOf({Peim("Alpha", "TRUE END")});
  // 0x0F adds the marked for update bit 0x08 to the three bits of a complete file. Such a file
  // stays valid until its replacement is in place, so it must still run.
  Volume[FileOffset(Volume, 0) + offsetof(EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~0x0F);
  Dispatch Run;
  ASSERT_TRUE(Run.Add(Volume));
  Run.Run();
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "entry of Alpha", "dispatched Alpha"}));
}

// PEIMs of both volumes share one list, so Alpha in the first can wait for a PPI installed from
// the second.
TEST(Dispatch, TwoVolumesDispatchAsOne) {
  Dispatch Run;
  Run.Installs["Beta"] = {&PpiX};
  const Bytes First = VolumeOf({Peim("Alpha", Push(PpiX) + " END")});
  const Bytes Second = VolumeOf({Peim("Beta", "TRUE END")});
  ASSERT_TRUE(Run.Add(First));
  ASSERT_TRUE(Run.Add(Second));
  Run.Run();
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Beta", "entry of Beta", "dispatched Beta", "entry of Alpha",
                                "dispatched Alpha"}));
}

// Without a call hook the dispatcher calls the entry point through the foundation, with the file
// header as the file handle and the services pointer.
EFI_PEI_FILE_HANDLE mHandle;
// An entry point has no context argument, so what RecordingEntry receives is left in these
// namespace variables for the test to read.
PEI_SERVICES_POINTER mServices;
// The warning status differs from the EFI_SUCCESS that the test's CONTEXT starts with, so a status
// that was not passed on shows up.
EFI_STATUS RecordingEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  mHandle = FileHandle;
  mServices = PeiServices;
  return EFI_WARN_STALE_DATA;
}

TEST(Dispatch, TheEntryPointReceivesItsFileHeaderAndTheServices) {
  Bench::HostPeiFoundation Pei;
  const Bytes Volume = VolumeOf({Peim("Alpha", "TRUE END")});
  struct CONTEXT {
    const UINT8 *Te = nullptr;
    UINT32 TeLength = 0;
    EFI_STATUS Status = EFI_SUCCESS;
  } Context;
  // The hooks are the context, load, call and report, in that order; the null third one selects
  // the dispatcher's own call. The lambdas capture nothing, as they must to become function
  // pointers, and reach the test's data through the Context argument.
  const PEI_DISPATCH_HOOKS Hooks = {
      &Context,
      [](void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **) -> BOOLEAN {
        static_cast<CONTEXT *>(Context)->Te = Peim->Te;
        static_cast<CONTEXT *>(Context)->TeLength = Peim->TeLength;
        *EntryPoint = RecordingEntry;
        return TRUE;
      },
      nullptr,
      [](void *Context, const PEI_DISPATCH_EVENT *Event) {
        if (Event->Kind == PEI_DISPATCH_PEIM_DISPATCHED) {
          static_cast<CONTEXT *>(Context)->Status = Event->Status;
        }
      }};
  PEI_DISPATCHER Dispatcher;
  ASSERT_EQ(PeiDispatcherInitialize(&Dispatcher, Pei.Foundation(), &Hooks), EFI_SUCCESS);
  ASSERT_TRUE(PeiDispatcherAddVolume(&Dispatcher, Volume.data(), static_cast<UINTN>(Volume.size())));
  PeiDispatcherRun(&Dispatcher);
  EXPECT_EQ(mHandle, Volume.data() + 0x48);
  EXPECT_EQ(mServices, Pei.PeiServices());
  EXPECT_EQ(Context.Status, EFI_WARN_STALE_DATA);
  // After the 0x48-byte volume header come 24 bytes of file header and the 6-byte expression
  // section padded to 8, which makes 32, then the TE section's 4-byte header. Te points into the
  // volume's own bytes, so Volume must outlive the dispatcher's use of it.
  EXPECT_EQ(Context.Te, Volume.data() + 0x48 + 32 + 4);
  EXPECT_EQ(Bytes(Context.Te, Context.Te + Context.TeLength), FakeTe());
  // A warning from the entry point still counts as dispatched, and the status is kept beside the
  // state.
  EXPECT_EQ(Dispatcher.Peims[0].State, PEI_PEIM_DISPATCHED);
  EXPECT_EQ(Dispatcher.Peims[0].EntryStatus, EFI_WARN_STALE_DATA);
  EXPECT_STREQ(Dispatcher.Peims[0].UiName, "Alpha");
}

TEST(Dispatch, SetUpNeedsAFoundationAndALoadHook) {
  Bench::HostPeiFoundation Pei;
  PEI_DISPATCHER Dispatcher;
  PEI_DISPATCH_HOOKS Hooks = {};
  // The zeroed hooks have no load function, and without one no entry point could be found.
  EXPECT_EQ(PeiDispatcherInitialize(&Dispatcher, Pei.Foundation(), &Hooks), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiDispatcherInitialize(&Dispatcher, nullptr, &Hooks), EFI_INVALID_PARAMETER);
}

TEST(Dispatch, PeimsBeyondWhatTheDispatcherHoldsAreRefused) {
  std::vector<Bytes> Files;
  // The inclusive bound makes one PEIM more than the dispatcher holds.
  for (UINTN Index = 0; Index <= PEI_DISPATCHER_MAX_PEIMS; Index++) {
    Files.push_back(Peim("P" + std::to_string(Index), "TRUE END"));
  }
  const Bytes Volume = VolumeOf(Files, 0x8000);
  Dispatch Run;
  ASSERT_TRUE(Run.Add(Volume));
  char Last[80];
  // Index PEI_DISPATCHER_MAX_PEIMS counts from 0, so it is the extra file. Its refusal is reported
  // while the volume is added, which still succeeds, and Run is not needed to see it.
  std::snprintf(Last, sizeof(Last), "refused file 0x%X: more PEIMs than the dispatcher holds",
                FileOffset(Volume, PEI_DISPATCHER_MAX_PEIMS));
  EXPECT_EQ(Run.Events.back(), Last);
  EXPECT_EQ(Run.Dispatcher.PeimCount, PEI_DISPATCHER_MAX_PEIMS);
}

}  // namespace
}  // namespace VolumeTests
