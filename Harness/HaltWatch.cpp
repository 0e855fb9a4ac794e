#include "HaltWatch.h"

#include <Library/SerialPortLib.h>

#include "CpuTables.h"
#include "HarnessCpu.h"
#include "HarnessReport.h"
#include "LocalApic.h"
#include "StackRecords.h"
#include "VolumeDispatch.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::Print;

namespace {

constexpr UINT32 ApicLvtTimer = 0x320;
constexpr UINT32 ApicInitialCount = 0x380;
constexpr UINT32 ApicDivideConfiguration = 0x3E0;
constexpr UINT32 LvtMasked = 1u << 16;
constexpr UINT32 LvtPeriodic = 1u << 17;
constexpr UINT32 DivideBy16 = 0x3;
constexpr UINT32 WatchVector = 0x41;
// At QEMU's 1 GHz APIC clock divided by 16: a tick every 10 ms.
constexpr UINT32 TicksPerPeriod = 625000;
// Ticks in a row that must find the processor at the same PAUSE loop: a quarter of a second.
constexpr UINT32 TicksToHalt = 25;
// The PAUSE loop's instructions lie within this many bytes before and after the interrupted one.
constexpr UINT32 LoopReach = 8;

UINT32 mApicBase;
UINT8 mHaltByte;
bool mHaltAsked;
UINT32 mLastEip;
UINT32 mTicksAtLoop;

bool PauseNear(UINT32 Eip) {
  for (UINT32 Address = Eip - LoopReach; Address <= Eip + LoopReach; Address++) {
    const UINT8 *Byte = reinterpret_cast<const UINT8 *>(Address);
    if (Byte[0] == 0xF3 && Byte[1] == 0x90) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void ReportHalt(const char *Image, UINT32 Eip, UINT32 Base) {
  Print("\n== The module halted ==\n");
  Print("The boot processor spins at %s.te+0x%X (0x%08X), a PAUSE loop, and has for %u ms\n", Image, Eip - Base,
        Eip, TicksToHalt * 10);
  Check(mHaltAsked, "the module halted after its assertion report, as port 0x%X's byte 0x%02X asks", ASSERT_HALT_PORT,
        mHaltByte);
  Detail("expected no halt: the byte asks for none (bit 7 set, or bit 6 clear)");
  StackRecords::Report();
  HarnessReport::Finish();
}

}  // namespace

// The tick, from the timer's interrupt stub with the interrupted EIP.
extern "C" void HarnessHaltWatchTick(UINT32 Eip) {
  UINT32 Base = 0;
  const char *Image = VolumeDispatch::ImageHolding(Eip, &Base);
  const bool AtLoop = Image != nullptr && PauseNear(Eip) && Eip + LoopReach >= mLastEip && Eip <= mLastEip + LoopReach;
  mTicksAtLoop = AtLoop ? mTicksAtLoop + 1 : 0;
  mLastEip = Eip;
  HarnessCpu::Write32(mApicBase + LocalApic::EndOfInterrupt, 0);
  if (mTicksAtLoop >= TicksToHalt) {
    ReportHalt(Image, Eip, Base);
  }
}

extern "C" void HarnessHaltWatchInterrupt();
asm(R"(
  .text
  .globl HarnessHaltWatchInterrupt
HarnessHaltWatchInterrupt:
  pushal
  cld
  pushl 32(%esp)
  call HarnessHaltWatchTick
  addl $4, %esp
  popal
  iretl
)");

namespace HaltWatch {

void Start() {
  const UINT8 First = HarnessCpu::In8(ASSERT_HALT_PORT);
  mHaltByte = First;
  mHaltAsked = First < ASSERT_HALT_DISABLED && (HarnessCpu::In8(ASSERT_HALT_PORT) & ASSERT_HALT_REQUESTED) != 0;
  Print("Halt watch: the local APIC's timer looks for a module that halts; port 0x%X reads 0x%02X: %s\n",
        ASSERT_HALT_PORT, mHaltByte, mHaltAsked ? "an assertion report halts" : "no halt after an assertion report");
  mApicBase = LocalApic::Base();
  CpuTables::SetInterruptGate(WatchVector, HarnessHaltWatchInterrupt);
  LocalApic::Enable(mApicBase);
  HarnessCpu::Write32(mApicBase + ApicDivideConfiguration, DivideBy16);
  HarnessCpu::Write32(mApicBase + ApicLvtTimer, LvtPeriodic | WatchVector);
  HarnessCpu::Write32(mApicBase + ApicInitialCount, TicksPerPeriod);
  asm volatile("sti" ::: "memory");
}

bool HaltAsked() { return mHaltAsked; }

void Stop() {
  asm volatile("cli" ::: "memory");
  HarnessCpu::Write32(mApicBase + ApicLvtTimer, LvtMasked | WatchVector);
  HarnessCpu::Write32(mApicBase + ApicInitialCount, 0);
}

}  // namespace HaltWatch
