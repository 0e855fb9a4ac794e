#include "Scenario.h"

#include <ByteAccess.h>
#include <Ppi/AdapterPpi.h>
#include <Ppi/MpServices.h>

#include "ApRendezvous.h"
#include "ConsumerPlay.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"
#include "CpuTables.h"
#include "StackPaint.h"
#include "StackRecords.h"
#include "TableFiller.h"
#include "VolumeDispatch.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::Print;

namespace {

constexpr EFI_GUID AdapterPpiGuid = ADAPTER_PPI_GUID;

// A moving foundation gives up the temporary stack with its temporary memory.
void PoisonTemporaryStack(void *) {
  for (UINT32 Address = HarnessLayout::TemporaryStackBottom; Address < HarnessLayout::TemporaryStackTop; Address += 4) {
    *reinterpret_cast<volatile UINT32 *>(Address) = HarnessLayout::PoisonWord;
  }
}

bool AllPoison(UINT32 Start, UINT32 Length) {
  for (UINT32 Offset = 0; Offset + 4 <= Length; Offset += 4) {
    if (*reinterpret_cast<const volatile UINT32 *>(Start + Offset) != HarnessLayout::PoisonWord) {
      return false;
    }
  }
  return true;
}

// Under a moving foundation: where the services went, and what the old places hold now.
void CheckMovedServices(PEI_FOUNDATION *Foundation, PEI_SERVICES_POINTER Old) {
  PEI_SERVICES_POINTER New = PeiFoundationServices(Foundation);
  const UINT32 BelowIdt = *reinterpret_cast<const volatile UINT32 *>(static_cast<UINT8 *>(CpuTables::IdtBase()) - 4);
  const UINT32 NewAddress = reinterpret_cast<UINT32>(New);
  Check(NewAddress >= HarnessLayout::PermanentMemory &&
            NewAddress < HarnessLayout::PermanentMemory + HarnessLayout::PermanentMemorySize,
        "the services table moved from 0x%08X into permanent memory, to 0x%08X", reinterpret_cast<UINT32>(Old),
        NewAddress);
  Check(BelowIdt == NewAddress, "the services pointer below the IDT is the new one (0x%08X)", BelowIdt);
  Detail("expected 0x%08X", NewAddress);
  Check(AllPoison(reinterpret_cast<UINT32>(Old), sizeof(PEI_SERVICES_BLOCK) & ~3u),
        "the old services table holds the poison word 0x%08X", HarnessLayout::PoisonWord);
  Check(AllPoison(HarnessLayout::TemporaryMemory, HarnessLayout::TemporaryMemorySize) &&
            AllPoison(HarnessLayout::TemporaryStackBottom,
                      HarnessLayout::TemporaryStackTop - HarnessLayout::TemporaryStackBottom),
        "the old HOB list area (0x%08X) and the temporary stack (0x%08X to 0x%08X) hold it too",
        HarnessLayout::TemporaryMemory, HarnessLayout::TemporaryStackBottom, HarnessLayout::TemporaryStackTop);
}

// Run in place, the module refuses: it publishes no adapter PPI.
void CheckNoAdapterPpi(PEI_SERVICES_POINTER PeiServices) {
  Print("\n== Consumer of the adapter PPI ==\n");
  void *Ppi = nullptr;
  EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, &AdapterPpiGuid, 0, nullptr, &Ppi);
  Check(Status == EFI_NOT_FOUND && Ppi == nullptr,
        "LocatePpi(adapter PPI) = %r: the module installed none, so no consumer reaches it", Status);
}

// The integrator's volume lies right below the harness's image. True when it holds the module, whose
// checks are then played as for the build's flash.
bool DispatchIntegratorVolume(UINT32 Base) {
  const bool Placed = Base < HarnessLayout::HarnessFlashBase;
  const bool Accepted =
      Placed && VolumeDispatch::DispatchVolume(Base, HarnessLayout::HarnessFlashBase - Base);
  if (!Check(Accepted, "the firmware volume at 0x%08X, below the harness, is well formed", Base)) {
    Detail(Placed ? "expected a volume the PEIM dispatcher takes; it says above why it did not"
                  : "expected a volume below the harness's image at 0x%08X", HarnessLayout::HarnessFlashBase);
    return false;
  }
  if (!VolumeDispatch::ModuleInVolume()) {
    Print("The volume holds no PEIM named \"%s\": the module's checks are not played\n", VolumeDispatch::ModuleName);
    return false;
  }
  return true;
}

// A volume without the module: the rest of the boot still comes, for the PEIMs that wait for it.
void PlayWithoutModule(PEI_FOUNDATION *Foundation, const SCENARIO_OPTIONS &Options) {
  PEI_SERVICES_POINTER PeiServices = PeiFoundationServices(Foundation);
  Print("\n== Permanent memory ==\n");
  StackPaint::UseStack(0, 0);
  EFI_STATUS Status = PeiFoundationInstallPermanentMemory(
      Foundation, reinterpret_cast<void *>(HarnessLayout::PermanentMemory), HarnessLayout::PermanentMemorySize);
  Check(Status == EFI_SUCCESS, "permanent memory installed at 0x%08X = %r", HarnessLayout::PermanentMemory, Status);
  if (Options.MpServices == MP_SERVICES_TIMING::AfterMemory) {
    PeiServices = PeiFoundationServices(Foundation);
    Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList());
    Check(Status == EFI_SUCCESS, "MP services PPI installed after permanent memory = %r", Status);
  }
  VolumeDispatch::Finish();
  StackRecords::Report();
}

}  // namespace

void RunScenario(PEI_FOUNDATION *Foundation, const SCENARIO_OPTIONS &Options) {
  PEI_SERVICES_POINTER PeiServices = PeiFoundationServices(Foundation);
  EFI_STATUS Status;
  if (Options.Moving) {
    Foundation->Migration.MoveServices = TRUE;
    Foundation->Migration.PoisonWord = HarnessLayout::PoisonWord;
    Foundation->Migration.Migrated = PoisonTemporaryStack;
    StackPaint::UseStack(HarnessLayout::TemporaryStackBottom, HarnessLayout::TemporaryStackTop);
  }
  if (Options.InPlace) {
    VolumeDispatch::RunInPlace(EFI_WRITE_PROTECTED);
  }

  if (Options.MpServices == MP_SERVICES_TIMING::BeforeMemory) {
    Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList());
    Check(Status == EFI_SUCCESS, "MP services PPI installed before the module runs = %r", Status);
  }

  Print("\n== Dispatch ==\n");
  if (Options.VolumeBase != 0) {
    if (!DispatchIntegratorVolume(Options.VolumeBase)) {
      PlayWithoutModule(Foundation, Options);
      return;
    }
  } else {
    VolumeDispatch::DispatchVolume(HarnessLayout::FlashBase, HarnessLayout::FlashSize);
  }
  const TE_LOADED_IMAGE *Module = VolumeDispatch::DispatchedModule();
  const bool Dispatched = Check(Module != nullptr, "the module was dispatched from the firmware volume");
  Detail("expected its PEIM loaded and entered; the dispatch above says why it was not");
  if (!Dispatched) {
    VolumeDispatch::Finish();
    StackRecords::Report();
    return;
  }
  const TE_LOADED_IMAGE &Image = *Module;

  if (Options.InPlace) {
    CheckNoAdapterPpi(PeiServices);
  } else {
    PlayConsumer(PeiServices, Image, Options);
  }
  STATIC_POINTER_TABLE *Table = PlayTableFiller(Foundation);
  const UINT32 OldHobOffset =
      Table == nullptr ? 0
                       : reinterpret_cast<UINT32>(Table) - sizeof(EFI_HOB_GUID_TYPE) - HarnessLayout::TemporaryMemory;

  Print("\n== Permanent memory ==\n");
  const UINT32 BroadcastsBefore = HarnessMp::StartupCount();
  // The foundation itself moves to permanent memory: the calls from here on run on its own stack.
  StackPaint::UseStack(0, 0);
  StackRecords::Measured("the permanent-memory notification", [&] {
    Status = PeiFoundationInstallPermanentMemory(Foundation, reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
                                                 HarnessLayout::PermanentMemorySize);
  });
  Check(Status == EFI_SUCCESS, "permanent memory installed at 0x%08X = %r", HarnessLayout::PermanentMemory, Status);
  Check(PeiFoundationHobList(Foundation) == reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
        "the HOB list moved from 0x%08X to 0x%08X", HarnessLayout::TemporaryMemory,
        reinterpret_cast<UINT32>(PeiFoundationHobList(Foundation)));
  if (Options.Moving) {
    CheckMovedServices(Foundation, PeiServices);
    PeiServices = PeiFoundationServices(Foundation);
  } else {
    Check(ByteAccess::All(reinterpret_cast<void *>(HarnessLayout::TemporaryMemory), HarnessLayout::TemporaryMemorySize,
                          PEI_FOUNDATION_SCRUB_FILL),
          "the old HOB list area is scrubbed");
    HarnessReport::DetailNotAll("the area", reinterpret_cast<void *>(HarnessLayout::TemporaryMemory),
                                HarnessLayout::TemporaryMemorySize, PEI_FOUNDATION_SCRUB_FILL);
  }
  if (Table != nullptr) {
    CheckMigratedTable(Foundation, OldHobOffset);
  }

  if (Options.ProviderLate && !Options.InPlace) {
    PlayConsumerAfterMemory(PeiServices, Options);
  }

  switch (Options.MpServices) {
    case MP_SERVICES_TIMING::BeforeMemory:
      Check(HarnessMp::StartupCount() == BroadcastsBefore + 1, "the broadcast came with permanent memory");
      Detail("expected %u StartupAllAPs calls by then, seen %u", BroadcastsBefore + 1, HarnessMp::StartupCount());
      ReportBroadcast(Image);
      break;
    case MP_SERVICES_TIMING::AfterMemory:
      Check(HarnessMp::StartupCount() == 0, "no broadcast yet: the MP services PPI is not installed");
      Detail("expected no StartupAllAPs call, seen %u", HarnessMp::StartupCount());
      StackRecords::Measured("the MP services notification",
               [&] { Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList()); });
      Check(Status == EFI_SUCCESS, "MP services PPI installed after permanent memory = %r", Status);
      Check(HarnessMp::StartupCount() == 1, "the broadcast came with the MP services PPI");
      Detail("expected 1 StartupAllAPs call, seen %u", HarnessMp::StartupCount());
      ReportBroadcast(Image);
      break;
    case MP_SERVICES_TIMING::Never:
      Check(HarnessMp::StartupCount() == 0, "no MP services PPI, no broadcast; application processors left asleep");
      Detail("expected no StartupAllAPs call, seen %u", HarnessMp::StartupCount());
      break;
  }

  VolumeDispatch::Finish();
  StackRecords::Report();
}
