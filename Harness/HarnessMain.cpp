// The harness on the boot processor, entered from the start-up code in flash: descriptor tables, the
// platform UART, the module from the flash loaded and relocated, the PEI Foundation in temporary memory,
// then the scenario and the verdict.
#include <PeiFoundation.h>

#include "CpuTables.h"
#include "HarnessCpu.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"
#include "FirmwareConfig.h"
#include "Scenario.h"
#include "ScenarioOptions.h"
#include "TeLoader.h"

using HarnessReport::Check;
using HarnessReport::Print;

namespace {

constexpr UINT16 PlatformUartBase = 0x3F8;
constexpr UINT16 DebugConfigurationPort = 0xC8B;
constexpr UINT16 AssertionHaltPort = 0xC8A;

PEI_FOUNDATION mFoundation;
char mScenarioText[256];

// What the boot package does before the module runs: 115200 baud (divisor 1), 8 data bits, no parity,
// one stop bit, FIFOs on, no interrupts. Nothing is transmitted.
void SetUpPlatformUart() {
  HarnessCpu::Out8(PlatformUartBase + 1, 0x00);
  HarnessCpu::Out8(PlatformUartBase + 3, 0x80);
  HarnessCpu::Out8(PlatformUartBase + 0, 0x01);
  HarnessCpu::Out8(PlatformUartBase + 1, 0x00);
  HarnessCpu::Out8(PlatformUartBase + 3, 0x03);
  HarnessCpu::Out8(PlatformUartBase + 2, 0x07);
  HarnessCpu::Out8(PlatformUartBase + 4, 0x03);
}

}  // namespace

// Called by the start-up code (ResetVector.cpp) on the boot processor's stack, running from RAM.
extern "C" [[noreturn]] void HarnessMain();

extern "C" void HarnessMain() {
  CpuTables::Initialize();
  HarnessCpu::EnableFloatingPointUnit();
  Print("Corvale boot harness\n");
  FirmwareConfig::ReadTextFile("opt/corvale/scenario", mScenarioText, sizeof(mScenarioText));
  const char *UnknownOption = nullptr;
  const SCENARIO_OPTIONS Options = ParseScenarioOptions(mScenarioText, &UnknownOption);
  Print("Scenario: %s\n", mScenarioText);
  Check(UnknownOption == nullptr, "every option of the scenario is known%s%s", UnknownOption ? ": " : "",
        UnknownOption ? UnknownOption : "");
  Print("MP services PPI: %s; reserved-memory provider: %s\n", MpServicesTimingName(Options.MpServices),
        Options.ProviderPresent ? "present" : "absent");

  HarnessMp::Initialize();
  Print("Processors: %u\n", HarnessMp::ProcessorCount());
  Print("Configuration bytes: debug 0x%02X (port 0xC8B), assertion halt 0x%02X (port 0xC8A)\n",
        HarnessCpu::In8(DebugConfigurationPort), HarnessCpu::In8(AssertionHaltPort));
  SetUpPlatformUart();

  Print("\n== Loading ==\n");
  const UINT32 FileSize = HarnessLayout::VolumeAreaSize;
  const UINT8 *File = reinterpret_cast<const UINT8 *>(HarnessLayout::VolumeBase);
  Print("Image file: at most %u bytes at 0x%08X (flash)\n", FileSize, HarnessLayout::VolumeBase);

  TE_LOADED_IMAGE Image;
  const char *Reason = nullptr;
  if (!TeLoadImage(File, FileSize, HarnessLayout::ImageLoadArea,
                   HarnessLayout::ImageLoadAreaSize, &Image, &Reason)) {
    Print("REFUSED: not a valid IA32 TE image: %s\n", Reason);
    Check(false, "the module is a valid IA32 TE image");
    HarnessReport::Finish();
  }
  Print("TE image: %u sections, subsystem %u, StrippedSize 0x%X, linked for ImageBase 0x%llX\n", Image.SectionCount,
        Image.Subsystem, Image.StrippedSize, Image.LinkedBase);
  Print("Loaded with its header at 0x%08X (image base 0x%08X to 0x%08X), entry point 0x%08X\n",
        Image.HeaderAddress, Image.RuntimeBase, Image.ImageEnd, Image.EntryPoint);
  Check(Image.RuntimeBase != Image.LinkedBase, "it runs away from its ImageBase, %u base relocations applied",
        Image.RelocationsApplied);

  EFI_STATUS Status = PeiFoundationInitialize(&mFoundation, reinterpret_cast<void *>(HarnessLayout::TemporaryMemory),
                                              HarnessLayout::TemporaryMemorySize, CpuTables::IdtBase());
  Check(Status == EFI_SUCCESS, "PEI Foundation set up, HOB list in temporary memory at 0x%08X = %r",
        HarnessLayout::TemporaryMemory, Status);
  IA32_DESCRIPTOR Idtr;
  asm volatile("sidt %0" : "=m"(Idtr));
  const UINT32 BelowIdt = *reinterpret_cast<const UINT32 *>(Idtr.Base - 4);
  Check(BelowIdt == reinterpret_cast<UINT32>(PeiFoundationServices(&mFoundation)),
        "the services pointer 0x%08X sits 4 bytes below the IDT base 0x%08X", BelowIdt, Idtr.Base);

  RunScenario(&mFoundation, Image, Options);
  HarnessReport::Finish();
}
