/*
 * Plays one boot from dispatch to the final stack report, checking after each stage what the
 * module left behind. The table filled before permanent memory is looked up again afterwards by
 * its offset in the HOB list, and the count of StartupAllAPs calls shows when the module made its
 * broadcast. Options.MpServices decides whether the MP services PPI is installed before dispatch,
 * after the memory move or not at all.
 */
#include "Scenario.h"

#include <ByteAccess.h>
#include <Ppi/MpServices.h>

#include "ApRendezvous.h"
#include "ConsumerPlay.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"
#include "StackRecords.h"
#include "TableFiller.h"
#include "VolumeDispatch.h"

using HarnessReport::Check;
using HarnessReport::Print;

void RunScenario(PEI_FOUNDATION *Foundation, const SCENARIO_OPTIONS &Options) {
  PEI_SERVICES_POINTER PeiServices = PeiFoundationServices(Foundation);
  EFI_STATUS Status;

  if (Options.MpServices == MP_SERVICES_TIMING::BeforeMemory) {
    Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList());
    Check(Status == EFI_SUCCESS, "MP services PPI installed before the module runs = %r", Status);
  }

  Print("\n== Dispatch ==\n");
  VolumeDispatch::DispatchVolume(HarnessLayout::FlashBase, HarnessLayout::FlashSize);
  const TE_LOADED_IMAGE *Module = VolumeDispatch::DispatchedModule();
  // Without an image the later steps have nothing to work on, so the play stops here, yet still
  // closes the dispatch and prints the stack report.
  if (!Check(Module != nullptr, "the module was dispatched from the firmware volume")) {
    VolumeDispatch::Finish();
    StackRecords::Report();
    return;
  }
  const TE_LOADED_IMAGE &Image = *Module;

  PlayConsumer(PeiServices, Image, Options);
  STATIC_POINTER_TABLE *Table = PlayTableFiller(Foundation);
  // The table's address less its HOB header and the start of temporary memory gives the HOB's
  // offset in the old list. A table at offset 0x118 behind a 24-byte header gives 0x100.
  const UINT32 OldHobOffset =
      Table == nullptr ? 0
                       : reinterpret_cast<UINT32>(Table) - sizeof(EFI_HOB_GUID_TYPE) - HarnessLayout::TemporaryMemory;

  Print("\n== Permanent memory ==\n");
  // Taken before the memory move so that the check below counts only the broadcast which that move
  // sets off.
  const UINT32 BroadcastsBefore = HarnessMp::StartupCount();
  StackRecords::Measured("the permanent-memory notification", [&] {
    Status = PeiFoundationInstallPermanentMemory(Foundation, reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
                                                 HarnessLayout::PermanentMemorySize);
  });
  Check(Status == EFI_SUCCESS, "permanent memory installed at 0x%08X = %r", HarnessLayout::PermanentMemory, Status);
  Check(PeiFoundationHobList(Foundation) == reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
        "the HOB list moved from 0x%08X to 0x%08X", HarnessLayout::TemporaryMemory,
        reinterpret_cast<UINT32>(PeiFoundationHobList(Foundation)));
  // With the old area overwritten, the migrated table checked next can't owe its contents to a
  // leftover pointer into temporary memory.
  Check(ByteAccess::All(reinterpret_cast<void *>(HarnessLayout::TemporaryMemory), HarnessLayout::TemporaryMemorySize,
                 PEI_FOUNDATION_SCRUB_FILL),
        "the old HOB list area is scrubbed");
  if (Table != nullptr) {
    CheckMigratedTable(Foundation, OldHobOffset);
  }

  switch (Options.MpServices) {
    case MP_SERVICES_TIMING::BeforeMemory:
      Check(HarnessMp::StartupCount() == BroadcastsBefore + 1, "the broadcast came with permanent memory");
      ReportBroadcast(Image);
      break;
    case MP_SERVICES_TIMING::AfterMemory:
      // Compares with 0 rather than BroadcastsBefore: without the PPI no call may have come at any
      // earlier stage either.
      Check(HarnessMp::StartupCount() == 0, "no broadcast yet: the MP services PPI is not installed");
      StackRecords::Measured("the MP services notification",
               [&] { Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList()); });
      Check(Status == EFI_SUCCESS, "MP services PPI installed after permanent memory = %r", Status);
      Check(HarnessMp::StartupCount() == 1, "the broadcast came with the MP services PPI");
      ReportBroadcast(Image);
      break;
    case MP_SERVICES_TIMING::Never:
      Check(HarnessMp::StartupCount() == 0, "no MP services PPI, no broadcast; application processors left asleep");
      break;
  }

  VolumeDispatch::Finish();
  StackRecords::Report();
}
