#include "Scenario.h"

#include <ByteAccess.h>
#include <Library/SerialPortLib.h>
#include <Ppi/AdapterPpi.h>
#include <Ppi/MpServices.h>

#include "ApRendezvous.h"
#include "ConsumerPlay.h"
#include "HaltWatch.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"
#include "PoolPeer.h"
#include "CpuTables.h"
#include "StackPaint.h"
#include "StackRecords.h"
#include "TableFiller.h"
#include "VolumeDispatch.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::Print;

namespace {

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

// The boot's last parts, however it went: what became of each PEIM, then the deepest stack uses.
void EndBoot() {
  VolumeDispatch::Finish();
  StackRecords::Report();
}

// A volume without the module: the rest of the boot still comes, for the PEIMs that wait for it.
void FinishWithoutModule(PEI_FOUNDATION *Foundation, const SCENARIO_OPTIONS &Options) {
  if (Options.MpServices == MP_SERVICES_TIMING::AfterMemory) {
    PEI_SERVICES_POINTER PeiServices = PeiFoundationServices(Foundation);
    EFI_STATUS Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList());
    Check(Status == EFI_SUCCESS, "MP services PPI installed after permanent memory = %r", Status);
  }
  EndBoot();
}

void PlayWithoutModule(PEI_FOUNDATION *Foundation, const SCENARIO_OPTIONS &Options) {
  Print("\n== Permanent memory ==\n");
  StackPaint::UseStack(0, 0);
  EFI_STATUS Status = PeiFoundationInstallPermanentMemory(
      Foundation, reinterpret_cast<void *>(HarnessLayout::PermanentMemory), HarnessLayout::PermanentMemorySize);
  Check(Status == EFI_SUCCESS, "permanent memory installed at 0x%08X = %r", HarnessLayout::PermanentMemory, Status);
  FinishWithoutModule(Foundation, Options);
}

// The module, dispatched now from the flash's volume or the integrator's: its image, or null (reported)
// when it was not. *WithoutModule: the volume was refused or holds no module, whose checks are then not
// played.
const TE_LOADED_IMAGE *DispatchModule(const SCENARIO_OPTIONS &Options, bool *WithoutModule) {
  Print("\n== Dispatch ==\n");
  *WithoutModule = false;
  if (Options.VolumeBase != 0) {
    if (!DispatchIntegratorVolume(Options.VolumeBase)) {
      *WithoutModule = true;
      return nullptr;
    }
  } else {
    VolumeDispatch::DispatchVolume(HarnessLayout::FlashBase, HarnessLayout::FlashSize);
  }
  const TE_LOADED_IMAGE *Module = VolumeDispatch::DispatchedModule();
  Check(Module != nullptr, "the module was dispatched from the firmware volume");
  Detail("expected its PEIM loaded and entered; the lines of this Dispatch part, and the PEIMs part at the end, "
         "say what became of it");
  return Module;
}

// What a consumer finds of the adapter PPI, and when: at once from a writable image; only after permanent
// memory from an image in place that the foundation shadows then; never from one it cannot shadow.
bool AdapterBeforeMemory(const SCENARIO_OPTIONS &Options) { return !Options.InPlace && !Options.DispatchAfterMemory; }
bool CannotShadow(const SCENARIO_OPTIONS &Options) { return Options.NoShadow || Options.ShadowFails; }
bool AdapterEver(const SCENARIO_OPTIONS &Options) { return !(Options.InPlace && CannotShadow(Options)); }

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
  if (Options.NoShadow) {
    PeiFoundationSetServicesRevision(Foundation, PEI_FOUNDATION_PRE_PI_SERVICES_REVISION);
    const EFI_PEI_SERVICES *Services = *PeiServices;
    Check(Services->Hdr.Revision < PEI_SERVICES_REVISION_PI_1_0 && Services->RegisterForShadow == nullptr,
          "the services table has revision 0x%08X, before PI 1.0: it ends with PciCfg (%u bytes), no RegisterForShadow",
          Services->Hdr.Revision, Services->Hdr.HeaderSize);
  }
  if (Options.ShadowFails) {
    Foundation->Faults.RegisterForShadowStatus = EFI_OUT_OF_RESOURCES;
    Print("The PEI Foundation's RegisterForShadow answers %r.\n", EFI_OUT_OF_RESOURCES);
  }
  if (Options.InPlace) {
    // The module's first entry asks to be shadowed and answers RegisterForShadow's status, or refuses.
    VolumeDispatch::RunInPlace(CannotShadow(Options) ? EFI_WRITE_PROTECTED : EFI_SUCCESS);
  }
  // A broken MP services PPI: its wrong answer fails the module's status check, whose report may halt it.
  if (Options.MpAnswersError) {
    HarnessMp::AnswerNextBroadcastWrongly();
    HaltWatch::Start();
  }

  if (Options.MpServices == MP_SERVICES_TIMING::BeforeMemory) {
    Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList());
    Check(Status == EFI_SUCCESS, "MP services PPI installed before the module runs = %r", Status);
  }

  const TE_LOADED_IMAGE *Module = nullptr;
  STATIC_POINTER_TABLE *Table = nullptr;
  if (Options.DispatchAfterMemory) {
    Print("\n== Dispatch ==\n");
    Print("The platform reports the firmware volume only once permanent memory is installed.\n");
  } else {
    bool WithoutModule = false;
    Module = DispatchModule(Options, &WithoutModule);
    if (WithoutModule) {
      PlayWithoutModule(Foundation, Options);
      return;
    }
    if (Module == nullptr) {
      EndBoot();
      return;
    }
    if (AdapterBeforeMemory(Options)) {
      PlayConsumer(PeiServices, *Module, Options, false);
    } else {
      CheckNoAdapterPpi(PeiServices, "",
                        AdapterEver(Options)
                            ? "the module runs in place and installs it once the PEI Foundation has shadowed it"
                            : "the module runs in place, cannot be shadowed, and installed none");
    }
    Table = PlayTableFiller(Foundation);
  }
  const UINT32 OldHobOffset =
      Table == nullptr ? 0
                       : reinterpret_cast<UINT32>(Table) - sizeof(EFI_HOB_GUID_TYPE) - HarnessLayout::TemporaryMemory;
  PoolPeer::InstallBeforeMemory(PeiServices);

  Print("\n== Permanent memory ==\n");
  const UINT32 BroadcastsBefore = HarnessMp::StartupCount();
  // The foundation itself moves to permanent memory: the calls from here on run on its own stack.
  StackPaint::UseStack(0, 0);
  // A shadowed entry runs inside, after the notifications, with its own record; this one then holds the
  // dispatcher's frames too.
  const bool ShadowInside = Options.InPlace && !CannotShadow(Options) && !Options.DispatchAfterMemory;
  StackRecords::Measured(
      ShadowInside ? "the permanent-memory notification, then the shadowed entry" : "the permanent-memory notification",
      [&] {
        Status = PeiFoundationInstallPermanentMemory(Foundation, reinterpret_cast<void *>(HarnessLayout::PermanentMemory),
                                                     HarnessLayout::PermanentMemorySize);
      },
      ShadowInside);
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
  PoolPeer::CheckAfterMemory(PeiServices);

  if (Options.DispatchAfterMemory) {
    bool WithoutModule = false;
    Module = DispatchModule(Options, &WithoutModule);
    if (WithoutModule) {
      FinishWithoutModule(Foundation, Options);
      return;
    }
    if (Module == nullptr) {
      EndBoot();
      return;
    }
    CheckTableOfLateModule(Foundation);
  }
  // An image in place that registered for shadowing was loaded again and entered once the notifications
  // of permanent memory had run; that instance installed the adapter PPI.
  const TE_LOADED_IMAGE *Shadowed = VolumeDispatch::ShadowedModule();
  if (Options.InPlace && !CannotShadow(Options)) {
    Print("\n== Shadowing ==\n");
    Check(Shadowed != nullptr, "the module, run in place, was shadowed into permanent memory and entered again");
    Detail("expected its RegisterForShadow, then its second dispatch after permanent memory");
    VolumeDispatch::CheckShadowAnswers(PeiServices);
  } else {
    Check(Shadowed == nullptr, "no PEIM was shadowed: none runs in place or none could register");
  }
  if (!AdapterEver(Options)) {
    CheckNoAdapterPpi(PeiServices, ", after permanent memory", "the module refused in place and installed none");
  } else if (!AdapterBeforeMemory(Options)) {
    PlayConsumer(PeiServices, Shadowed != nullptr ? *Shadowed : *Module, Options, true);
  } else if (Options.ProviderLate) {
    PlayConsumerAfterMemory(PeiServices, Options);
  }

  switch (Options.MpServices) {
    case MP_SERVICES_TIMING::BeforeMemory:
      Check(HarnessMp::StartupCount() == BroadcastsBefore + 1, "one broadcast, once permanent memory was installed");
      Detail("expected %u StartupAllAPs calls by then, seen %u", BroadcastsBefore + 1, HarnessMp::StartupCount());
      ReportBroadcast(*Module, Options.MpAnswersError);
      break;
    case MP_SERVICES_TIMING::AfterMemory:
      Check(HarnessMp::StartupCount() == 0, "no broadcast yet: the MP services PPI is not installed");
      Detail("expected no StartupAllAPs call, seen %u", HarnessMp::StartupCount());
      StackRecords::Measured("the MP services notification",
               [&] { Status = (*PeiServices)->InstallPpi(PeiServices, HarnessMp::PpiList()); });
      Check(Status == EFI_SUCCESS, "MP services PPI installed after permanent memory = %r", Status);
      Check(HarnessMp::StartupCount() == 1, "the broadcast came with the MP services PPI");
      Detail("expected 1 StartupAllAPs call, seen %u", HarnessMp::StartupCount());
      ReportBroadcast(*Module, Options.MpAnswersError);
      break;
    case MP_SERVICES_TIMING::Never:
      Check(HarnessMp::StartupCount() == 0, "no MP services PPI, no broadcast; application processors left asleep");
      Detail("expected no StartupAllAPs call, seen %u", HarnessMp::StartupCount());
      break;
  }
  if (Options.MpAnswersError) {
    HaltWatch::Stop();
    Check(!HaltWatch::HaltAsked(), "the module went on after its assertion report, as port 0x%X's byte asks",
          ASSERT_HALT_PORT);
    Detail("expected a halt after the report: the byte asks for one (bit 7 clear, bit 6 set)");
  }

  EndBoot();
}
