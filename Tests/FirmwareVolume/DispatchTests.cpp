// The dispatcher: PEIMs in file order, a PEIM whose expression is false waits and is tried again after
// each PPI installation, the ones still waiting at the end are reported, nothing runs twice.
#include "VolumeFixture.h"

#include <Ppi/MemoryDiscovered.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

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

// A PEIM is one file name: a volume added twice, or another volume holding a copy of one of its PEIMs, adds
// no second PEIM of that name, and each entry point runs once.
TEST(Dispatch, APeimNamedInMoreThanOneVolumeIsDispatchedOnce) {
  Dispatch Run;
  Run.Installs["Beta"] = {&PpiX};
  const Bytes First = VolumeOf({Peim("Alpha", Push(PpiX) + " END"), Peim("Beta", "TRUE END")});
  const Bytes Copy = VolumeOf({Peim("Beta", "TRUE END"), Peim("Gamma", "TRUE END")});
  ASSERT_TRUE(Run.Add(First));
  ASSERT_TRUE(Run.Add(First));
  ASSERT_TRUE(Run.Add(Copy));
  Run.Run();
  Run.Install(PpiX);
  EXPECT_EQ(Run.Finish(), 0u);
  const std::string Again = ": a PEIM of this name was found before";
  char Offsets[2][16];
  std::snprintf(Offsets[0], sizeof(Offsets[0]), "0x%X", FileOffset(First, 0));
  std::snprintf(Offsets[1], sizeof(Offsets[1]), "0x%X", FileOffset(First, 1));
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Beta", "skipped " + std::string(Offsets[0]) + Again,
                                "skipped " + std::string(Offsets[1]) + Again,
                                "skipped " + std::string(Offsets[0]) + Again, "found Gamma", "entry of Beta",
                                "dispatched Beta", "entry of Gamma", "dispatched Gamma", "entry of Alpha",
                                "dispatched Alpha"}));
  EXPECT_EQ(Run.Loaded, (std::vector<std::string>{"Beta", "Gamma", "Alpha"}));
}

// A volume may lie at any address: its headers are read byte by byte, so a walk, a dispatch and a refusal
// at every alignment give what they give at an aligned one (the sanitizer build checks each access).
TEST(Dispatch, AVolumeAtAnyAlignmentDispatchesAsAtAnAlignedOne) {
  FfsImage::FILE_LAYOUT Raw;
  Raw.Name = PpiZ;
  Raw.Type = EFI_FV_FILETYPE_RAW;
  Raw.Raw = Bytes(20, 0x11);
  const Bytes Good = VolumeOf({FileOf(Raw), Peim("Alpha", Push(PpiX) + " END"), Peim("Beta", "TRUE END")});
  Bytes Volume = VolumeOf({FileOf(Raw), Peim("Alpha", Push(PpiX) + " END"), Peim("Beta", "TRUE END"),
                           Peim("Bad", "TRUE END")});
  const uint32_t DamagedAt = FileOffset(Volume, 3);
  const uint32_t FirstSection = DamagedAt + sizeof(EFI_FFS_FILE_HEADER);
  Volume[FirstSection] = 0x02;  // 2 bytes, smaller than a section header
  Volume[FirstSection + 1] = Volume[FirstSection + 2] = 0;
  FfsImage::FixFileChecksums(Volume, DamagedAt);
  Bytes Refused = Good;
  Refused[FileOffset(Refused, 1) + offsetof(EFI_FFS_FILE_HEADER, Type)] ^= 1;  // its header checksum now fails
  std::vector<std::string> Aligned;
  for (unsigned Shift = 0; Shift < 8; Shift++) {
    Bytes Area(Volume.size() + Refused.size() + 16);
    UINT8 *const At = Area.data() + (8 - reinterpret_cast<uintptr_t>(Area.data()) % 8) % 8 + Shift;
    UINT8 *const RefusedAt = At + Volume.size() + 7 - Shift;
    std::memcpy(At, Volume.data(), Volume.size());
    std::memcpy(RefusedAt, Refused.data(), Refused.size());
    Dispatch Run;
    Run.Installs["Beta"] = {&PpiX};
    EXPECT_TRUE(PeiDispatcherAddVolume(&Run.Dispatcher, At, static_cast<UINTN>(Volume.size()))) << Shift;
    EXPECT_FALSE(PeiDispatcherAddVolume(&Run.Dispatcher, RefusedAt, static_cast<UINTN>(Refused.size()))) << Shift;
    Run.Run();
    EXPECT_EQ(Run.Finish(), 0u) << Shift;
    if (Shift == 0) {
      Aligned = Run.Events;
      char Expected[4][80];
      std::snprintf(Expected[0], sizeof(Expected[0]), "skipped 0x%X: not a PEIM", FileOffset(Volume, 0));
      std::snprintf(Expected[1], sizeof(Expected[1]), "refused file 0x%X: a section smaller than its header", DamagedAt);
      std::snprintf(Expected[2], sizeof(Expected[2]), "refused volume 0x%X: its header checksum is wrong",
                    FileOffset(Refused, 1));
      EXPECT_EQ(Aligned, (Events{Expected[0], "found Alpha", "found Beta", Expected[1], Expected[2], "entry of Beta",
                                 "dispatched Beta", "entry of Alpha", "dispatched Alpha"}));
    } else {
      EXPECT_EQ(Run.Events, Aligned) << Shift;
    }
  }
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
      },
      nullptr};
  PEI_DISPATCHER Dispatcher;
  ASSERT_EQ(PeiDispatcherInitialize(&Dispatcher, Pei.Foundation(), &Hooks), EFI_SUCCESS);
  ASSERT_TRUE(PeiDispatcherAddVolume(&Dispatcher, Volume.data(), static_cast<UINTN>(Volume.size())));
  PeiDispatcherRun(&Dispatcher);
  EXPECT_EQ(mHandle, Volume.data() + 0x48);
  EXPECT_EQ(mServices, Pei.PeiServices());
  EXPECT_EQ(Context.Status, EFI_WARN_STALE_DATA);
  EXPECT_EQ(Context.Te, Volume.data() + 0x48 + 32 + 4);
  EXPECT_EQ(Bytes(Context.Te, Context.Te + Context.TeLength), FakeTe());
  EXPECT_EQ(Dispatcher.Peims[0].State, PEI_PEIM_DISPATCHED);
  EXPECT_EQ(Dispatcher.Peims[0].EntryStatus, EFI_WARN_STALE_DATA);
  EXPECT_STREQ(Dispatcher.Peims[0].UiName, "Alpha");
}

// Both entries of a shadowed PEIM receive its file header, through the foundation; without a LoadShadow
// hook the Load hook loads it again.
std::vector<EFI_PEI_FILE_HANDLE> mShadowingHandles;
std::vector<EFI_STATUS> mShadowingAnswers;
EFI_STATUS ShadowingEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  mShadowingHandles.push_back(FileHandle);
  mShadowingAnswers.push_back((*PeiServices)->RegisterForShadow(FileHandle));
  return EFI_SUCCESS;
}

TEST(Dispatch, TheShadowedEntryReceivesTheSameFileHandle) {
  Bench::HostPeiFoundation Pei;
  const Bytes Volume = VolumeOf({Peim("Alpha", "TRUE END")});
  int Loads = 0;
  const PEI_DISPATCH_HOOKS Hooks = {
      &Loads,
      [](void *Context, const PEI_PEIM *, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **) -> BOOLEAN {
        ++*static_cast<int *>(Context);
        *EntryPoint = ShadowingEntry;
        return TRUE;
      },
      nullptr, nullptr, nullptr};
  PEI_DISPATCHER Dispatcher;
  ASSERT_EQ(PeiDispatcherInitialize(&Dispatcher, Pei.Foundation(), &Hooks), EFI_SUCCESS);
  ASSERT_TRUE(PeiDispatcherAddVolume(&Dispatcher, Volume.data(), static_cast<UINTN>(Volume.size())));
  PeiDispatcherRun(&Dispatcher);
  ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(Loads, 2);
  EFI_PEI_FILE_HANDLE File = const_cast<UINT8 *>(Volume.data() + 0x48);
  EXPECT_EQ(mShadowingHandles, (std::vector<EFI_PEI_FILE_HANDLE>{File, File}));
  EXPECT_EQ(mShadowingAnswers, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_ALREADY_STARTED}));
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


// RegisterForShadow as PI has it: a dispatched PEIM that asks is loaded again once permanent memory is
// installed and the notifications of its PPI have run, and entered a second time with its file handle; its
// second entry's call answers EFI_ALREADY_STARTED, and a handle that is no PEIM's file EFI_NOT_FOUND.
std::vector<std::string> *mShadowEvents;
EFI_STATUS OnMemoryForShadowTests(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  mShadowEvents->push_back("memory notification");
  return EFI_SUCCESS;
}
const EFI_PEI_NOTIFY_DESCRIPTOR mMemoryNotifyForShadowTests = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, OnMemoryForShadowTests};

TEST(Dispatch, APeimThatRegistersForShadowRunsAgainAfterPermanentMemoryAndItsNotifications) {
  Dispatch Run;
  mShadowEvents = &Run.Events;
  Run.RegistersForShadow = {"Alpha"};
  const Bytes Volume = VolumeOf({Peim("Alpha", "TRUE END"), Peim("Beta", "TRUE END")});
  ASSERT_TRUE(Run.Add(Volume));
  Run.Run();
  ASSERT_EQ(Run.Pei.NotifyPpi(&mMemoryNotifyForShadowTests), EFI_SUCCESS);
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Beta", "entry of Alpha", "shadow registered Alpha: EFI_SUCCESS",
                                "dispatched Alpha", "entry of Beta", "dispatched Beta"}));
  EXPECT_TRUE(Run.Dispatcher.Peims[0].ShadowRequested);
  EXPECT_FALSE(Run.Dispatcher.Peims[0].Shadowed);

  Run.Events.clear();
  ASSERT_EQ(Run.Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(Run.Events, (Events{"memory notification", "shadow load Alpha", "entry of Alpha",
                                "shadow registered Alpha: EFI_ALREADY_STARTED", "shadowed Alpha"}));
  EXPECT_TRUE(Run.Dispatcher.Peims[0].Shadowed);
  EXPECT_EQ(Run.Dispatcher.Peims[0].ShadowEntryStatus, EFI_WARN_STALE_DATA);
  EXPECT_FALSE(Run.Dispatcher.Peims[1].Shadowed);

  // Later installations shadow nothing again; the handles as the service sees them.
  Run.Events.clear();
  EXPECT_EQ(Run.Install(PpiX), EFI_SUCCESS);
  EXPECT_EQ(Run.Events, Events{});
  const EFI_PEI_SERVICES *Services = *Run.Pei.PeiServices();
  EXPECT_EQ(Services->RegisterForShadow(const_cast<UINT8 *>(Volume.data() + FileOffset(Volume, 0))),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(Services->RegisterForShadow(const_cast<UINT8 *>(Volume.data())), EFI_NOT_FOUND);
  EXPECT_EQ(Services->RegisterForShadow(nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Run.Finish(), 0u);
}

TEST(Dispatch, APeimThatRegistersAfterPermanentMemoryIsShadowedRightAfterItsEntry) {
  Dispatch Run;
  Run.RegistersForShadow = {"Alpha"};
  ASSERT_EQ(Run.Pei.InstallPermanentMemory(), EFI_SUCCESS);
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", "TRUE END"), Peim("Beta", "TRUE END")})));
  Run.Run();
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "found Beta", "entry of Alpha", "shadow registered Alpha: EFI_SUCCESS",
                                "dispatched Alpha", "entry of Beta", "dispatched Beta", "shadow load Alpha",
                                "entry of Alpha", "shadow registered Alpha: EFI_ALREADY_STARTED", "shadowed Alpha"}));
}

TEST(Dispatch, ARegisterForShadowThatFailsRegistersNothing) {
  Dispatch Run;
  Run.RegistersForShadow = {"Alpha"};
  Run.Pei.Faults().RegisterForShadowStatus = EFI_OUT_OF_RESOURCES;
  const Bytes Volume = VolumeOf({Peim("Alpha", "TRUE END")});
  ASSERT_TRUE(Run.Add(Volume));
  Run.Run();
  ASSERT_EQ(Run.Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(Run.Events, (Events{"found Alpha", "entry of Alpha", "dispatched Alpha"}));
  EXPECT_FALSE(Run.Dispatcher.Peims[0].ShadowRequested);
  EXPECT_EQ((*Run.Pei.PeiServices())->RegisterForShadow(const_cast<UINT8 *>(Volume.data() + FileOffset(Volume, 0))),
            EFI_OUT_OF_RESOURCES);
}

TEST(Dispatch, AShadowLoadThatFailsIsReportedAndNotRetried) {
  Dispatch Run;
  Run.RegistersForShadow = {"Alpha"};
  Run.ShadowRefusals["Alpha"] = "no pages";
  ASSERT_TRUE(Run.Add(VolumeOf({Peim("Alpha", "TRUE END")})));
  Run.Run();
  Run.Events.clear();
  ASSERT_EQ(Run.Pei.InstallPermanentMemory(), EFI_SUCCESS);
  EXPECT_EQ(Run.Install(PpiX), EFI_SUCCESS);
  EXPECT_EQ(Run.Events, (Events{"shadow load Alpha", "shadow refused Alpha: no pages"}));
}

}  // namespace
}  // namespace VolumeTests
