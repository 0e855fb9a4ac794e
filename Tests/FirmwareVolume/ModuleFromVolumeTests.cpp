// The module dispatched from the build's own PEIM file, placed in a volume between two consumers that
// wait for the PPIs it uses and publishes: the dispatcher takes the module's TE section (the bytes of
// Corvale.te) and runs the module (the host build of the same sources) once its expression TRUE END
// holds; the consumer placed before it waits for the adapter PPI, the other for the reserved-memory
// PPI, which arrives from outside any dispatch.
#include "VolumeFixture.h"

#include <AdapterPpiConsumer.h>
#include <Corvale.h>
#include <ReservedMemoryProvider.h>
#include <SerialCapture.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>

namespace VolumeTests {
namespace {

Bytes ReadFile(const char *Path) {
  std::ifstream Input(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
}

struct BOOT {
  Bench::SerialCapture Capture;  // first: it resets the simulated machine
  Bench::HostPeiFoundation Pei;
  Bench::AdapterPpiConsumer Consumer{Pei.PeiServices()};
  Bench::ReservedMemoryProvider Provider;
  PEI_DISPATCHER Dispatcher;
  Bytes Te = ReadFile(CORVALE_TE);
  std::vector<std::string> Events;
};

BOOLEAN Load(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason) {
  BOOT *Boot = static_cast<BOOT *>(Context);
  if (std::strcmp(Peim->UiName, "Corvale") == 0) {
    if (Bytes(Peim->Te, Peim->Te + Peim->TeLength) != Boot->Te) {
      *Reason = "the TE section is not Corvale.te";
      return FALSE;
    }
    *EntryPoint = ModuleEntryPoint;
    return TRUE;
  }
  // The consumers run in the call hook.
  *EntryPoint = [](EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) -> EFI_STATUS { return EFI_SUCCESS; };
  return TRUE;
}

EFI_STATUS Call(void *Context, PEI_FOUNDATION *Foundation, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 EntryPoint) {
  BOOT *Boot = static_cast<BOOT *>(Context);
  if (std::strcmp(Peim->UiName, "Corvale") == 0) {
    return PeiFoundationDispatch(Foundation, EntryPoint, const_cast<EFI_FFS_FILE_HEADER *>(Peim->File));
  }
  EXPECT_EQ(Boot->Consumer.Locate(), EFI_SUCCESS);
  Boot->Consumer.WriteRequest(Bench::AdapterPpiConsumer::Request(0x30));
  const EFI_STATUS Status = Boot->Consumer.ProgramPrmrr();
  Boot->Events.push_back(std::string(Peim->UiName) + " called _ProgramPrmrr: " +
                         (Status == EFI_SUCCESS ? "EFI_SUCCESS" : Status == EFI_NOT_FOUND ? "EFI_NOT_FOUND" : "other"));
  return Status;
}

void Report(void *Context, const PEI_DISPATCH_EVENT *Event) {
  BOOT *Boot = static_cast<BOOT *>(Context);
  if (Event->Kind == PEI_DISPATCH_PEIM_DISPATCHED) {
    Boot->Events.push_back("dispatched " + std::string(Event->Peim->UiName));
  } else if (Event->Kind != PEI_DISPATCH_PEIM_FOUND) {
    Boot->Events.push_back("unexpected event " + std::to_string(Event->Kind));
  }
}

TEST(ModuleFromVolume, RunsBetweenTheModulesThatWaitForItsPpis) {
  BOOT Boot;
  const std::string Adapter = "PUSH 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C";
  const std::string ReservedMemory = "PUSH A56C1A20-9011-4E1C-8D8A-31FF0BDF6C7D";
  const Bytes Module = ReadFile(CORVALE_FFS);
  const Bytes Volume = VolumeOf({Peim("Early", Adapter + " END"), Module,
                                 Peim("Late", Adapter + " " + ReservedMemory + " AND END")},
                                0x8000);
  const PEI_DISPATCH_HOOKS Hooks = {&Boot, Load, Call, Report, nullptr};
  ASSERT_EQ(PeiDispatcherInitialize(&Boot.Dispatcher, Boot.Pei.Foundation(), &Hooks), EFI_SUCCESS);
  ASSERT_TRUE(PeiDispatcherAddVolume(&Boot.Dispatcher, Volume.data(), static_cast<UINTN>(Volume.size())));
  PeiDispatcherRun(&Boot.Dispatcher);
  EXPECT_EQ(Boot.Events, (std::vector<std::string>{"dispatched Corvale", "Early called _ProgramPrmrr: EFI_NOT_FOUND",
                                                   "dispatched Early"}));
  EXPECT_EQ(Boot.Dispatcher.Peims[1].EntryStatus, EFI_SUCCESS);  // the module's InstallPpi
  // The module's own file, where the volume holds it (behind a pad file that aligns its data).
  const auto ModuleInVolume = std::search(Volume.begin(), Volume.end(), Module.begin(), Module.end());
  ASSERT_NE(ModuleInVolume, Volume.end());
  EXPECT_EQ(Boot.Dispatcher.Peims[1].File, reinterpret_cast<const EFI_FFS_FILE_HEADER *>(&*ModuleInVolume));

  ASSERT_EQ(Boot.Provider.Install(Boot.Pei.PeiServices()), EFI_SUCCESS);
  EXPECT_EQ(PeiDispatcherFinish(&Boot.Dispatcher), 0u);
  EXPECT_EQ(Boot.Events.back(), "dispatched Late");
  EXPECT_EQ(Boot.Events[3], "Late called _ProgramPrmrr: EFI_SUCCESS");
  ASSERT_EQ(Boot.Provider.ProgramCalls().size(), 1u);
  EXPECT_EQ(Boot.Provider.ProgramCalls()[0].ParameterBlock, Bench::AdapterPpiConsumer::Request(0x30));
  EXPECT_EQ(Boot.Capture.FixedTranscript(),
            "[CORVALE] CorvaleEntryPoint ENTRY\r\n"
            "[CORVALE] _ProgramPrmrr BEGIN\r\n[CORVALE] _ProgramPrmrr END Status: Not Found\r\n"
            "[CORVALE] _ProgramPrmrr BEGIN\r\n[CORVALE] _ProgramPrmrr END Status: Success\r\n");
}

}  // namespace
}  // namespace VolumeTests
