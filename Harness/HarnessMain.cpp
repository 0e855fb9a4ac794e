// The harness on the boot processor, entered from the start-up code in flash: descriptor tables, the
// platform UART, the PEI Foundation in temporary memory with its PEIM dispatcher, then the scenario (which
// dispatches the module from the flash's firmware volume) and the verdict.
#include <Library/SerialPortLib.h>
#include <PeiFoundation.h>
#include <Uart16550Registers.h>

#include "CpuTables.h"
#include "HarnessCpu.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"
#include "FirmwareConfig.h"
#include "Scenario.h"
#include "ScenarioOptions.h"
#include "VolumeDispatch.h"

using HarnessReport::Check;
using HarnessReport::Print;

namespace {

// The boot package sets up the platform UART where the module finds it without QRB global data.
constexpr UINT16 PlatformUartBase = PLATFORM_UART_DEFAULT_BASE;

PEI_FOUNDATION mFoundation;
char mScenarioText[256];

// What the boot package does before the module runs: 115200 baud (divisor 1), 8 data bits, no parity,
// one stop bit, FIFOs on, no interrupts. Nothing is transmitted.
void SetUpPlatformUart() {
  HarnessCpu::Out8(PlatformUartBase + UART_INTERRUPT_ENABLE, 0x00);
  HarnessCpu::Out8(PlatformUartBase + UART_LINE_CONTROL, UART_LCR_DLAB);
  HarnessCpu::Out8(PlatformUartBase + UART_DIVISOR_LOW, 0x01);
  HarnessCpu::Out8(PlatformUartBase + UART_DIVISOR_HIGH, 0x00);
  HarnessCpu::Out8(PlatformUartBase + UART_LINE_CONTROL, UART_LCR_8N1);
  HarnessCpu::Out8(PlatformUartBase + UART_FIFO_CONTROL,
                   UART_FCR_FIFO_ENABLE | UART_FCR_CLEAR_RECEIVE | UART_FCR_CLEAR_TRANSMIT);
  HarnessCpu::Out8(PlatformUartBase + UART_MODEM_CONTROL, UART_MCR_DTR | UART_MCR_RTS);
}

}  // namespace

// Called by the start-up code (ResetVector.cpp) on the boot processor's stack, running from RAM.
extern "C" [[noreturn]] void HarnessMain();

extern "C" void HarnessMain() {
  CpuTables::Initialize();
  HarnessCpu::EnableFloatingPointUnit();
  Print("Corvale boot harness\n");
  const bool Given = FirmwareConfig::ReadTextFile("opt/corvale/scenario", mScenarioText, sizeof(mScenarioText));
  const char *UnknownOption = nullptr;
  const SCENARIO_OPTIONS Options = ParseScenarioOptions(mScenarioText, &UnknownOption);
  Print("Scenario: %s\n", Given ? mScenarioText : "(no opt/corvale/scenario from QEMU: the defaults)");
  Check(UnknownOption == nullptr, "every option of the scenario is known%s%s", UnknownOption ? ": " : "",
        UnknownOption ? UnknownOption : "");
  if (Options.MpAnswersError) {
    Print("MP services PPI: answers the module's broadcast with %r, after running it on every processor\n",
          HarnessMp::BrokenAnswer);
  }
  Print("MP services PPI: %s; reserved-memory provider: %s\n", MpServicesTimingName(Options.MpServices),
        Options.ProviderLate ? "present after permanent memory" : Options.ProviderPresent ? "present" : "absent");
  if (Options.InPlace || Options.Moving || Options.NoShadow || Options.ShadowFails) {
    Print("PEI Foundation:%s%s%s\n", Options.InPlace ? " runs the TE image in place from read-only flash;" : "",
          Options.Moving ? " moves its services table into permanent memory and poisons what it gave up;" : "",
          Options.NoShadow      ? " offers no RegisterForShadow (a services table older than PI 1.0);"
          : Options.ShadowFails ? " answers RegisterForShadow with an error;"
                                : " shadows a PEIM that registers for it into permanent memory;");
  }
  if (Options.DispatchAfterMemory) {
    Print("Dispatch: the flash's firmware volume is reported only after permanent memory\n");
  }

  HarnessMp::Initialize();
  Print("Processors: %u\n", HarnessMp::ProcessorCount());
  Print("Configuration bytes: debug 0x%02X (port 0x%X), assertion halt 0x%02X (port 0x%X)\n",
        HarnessCpu::In8(DEBUG_CONFIGURATION_PORT), DEBUG_CONFIGURATION_PORT, HarnessCpu::In8(ASSERT_HALT_PORT),
        ASSERT_HALT_PORT);
  SetUpPlatformUart();

  EFI_STATUS Status = PeiFoundationInitialize(&mFoundation, reinterpret_cast<void *>(HarnessLayout::TemporaryMemory),
                                              HarnessLayout::TemporaryMemorySize, CpuTables::IdtBase());
  Check(Status == EFI_SUCCESS, "PEI Foundation set up, HOB list in temporary memory at 0x%08X = %r",
        HarnessLayout::TemporaryMemory, Status);
  IA32_DESCRIPTOR Idtr;
  asm volatile("sidt %0" : "=m"(Idtr));
  const UINT32 BelowIdt = *reinterpret_cast<const UINT32 *>(Idtr.Base - 4);
  Check(BelowIdt == reinterpret_cast<UINT32>(PeiFoundationServices(&mFoundation)),
        "the services pointer 0x%08X sits 4 bytes below the IDT base 0x%08X", BelowIdt, Idtr.Base);
  HarnessReport::Detail("expected 0x%08X, the PEI Foundation's services pointer",
                        reinterpret_cast<UINT32>(PeiFoundationServices(&mFoundation)));

  VolumeDispatch::Initialize(&mFoundation);

  RunScenario(&mFoundation, Options);
  HarnessReport::Finish();
}
