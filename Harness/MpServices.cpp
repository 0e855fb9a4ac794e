/*
 * Runs procedures on the application processors through one mailbox per processor and offers this
 * as the MP services PPI. The first accepted StartupAllAPs call wakes the processors; each enters
 * HarnessApMain, announces itself in its mailbox and polls for work. RunOnApplicationProcessors
 * paints the idle stacks, posts the procedure, waits for the finished numbers and measures the
 * stack used, and StartupAllAPs records the outcome. Mailbox fields are shared between processors,
 * so they go through the atomic Load and Store, and their order of writing matters. Initialize has
 * to come first: with a processor count of 0, StartupAllAPs answers EFI_NOT_STARTED.
 */
#include "MpServices.h"

#include <ByteAccess.h>

#include "ApTrampoline.h"
#include "CpuTables.h"
#include "FirmwareConfig.h"
#include "HarnessCpu.h"
#include "HarnessLayout.h"

namespace {

constexpr EFI_STATUS EfiDeviceError = 0x80000007;
constexpr UINT32 ArrivalSpins = 5000000u;

constexpr UINT32 ApicBaseMsr = 0x1B;
constexpr UINT32 ApicSpuriousVector = 0xF0;
constexpr UINT32 ApicIcrLow = 0x300;
constexpr UINT32 ApicIcrHigh = 0x310;
constexpr UINT32 IcrDeliveryPending = 1u << 12;
// Destination shorthand "all excluding self", level assert.
constexpr UINT32 IcrInitAllButSelf = 0x000C4500;
constexpr UINT32 IcrStartupAllButSelf = 0x000C4600;

struct AP_MAILBOX {
  UINT32 ApicId;
  UINT32 Arrived;
  UINT32 WaitingStackPointer;  // where the stack stands while the processor waits for work
  EFI_AP_PROCEDURE Procedure;
  void *Argument;
  UINT32 Posted;    // the number of the last piece of work the boot processor posted
  UINT32 Finished;  // the number of the last piece of work this processor finished
};

UINT32 mProcessorCount;
UINT32 mApicBase;
// Set just before the wake-up and never cleared, so INIT goes out once and later calls reuse the
// waiting processors.
bool mWoken;
AP_MAILBOX mMailboxes[HarnessLayout::MaxApplicationProcessors];
HarnessMp::STARTUP_RECORD mStartups[HarnessMp::MaxStartupRecords];
UINT32 mStartupCount;

template <typename T>
T Load(const T &Field) {
  return __atomic_load_n(&Field, __ATOMIC_SEQ_CST);
}

template <typename T>
void Store(T &Field, T Value) {
  __atomic_store_n(&Field, Value, __ATOMIC_SEQ_CST);
}

// Leaves out the boot processor and stops at the number of mailboxes and stacks: 4 processors give
// 3, while 0 or 1 gives 0.
UINT32 ExpectedApplicationProcessors() {
  UINT32 Count = mProcessorCount > 1 ? mProcessorCount - 1 : 0;
  return Count > HarnessLayout::MaxApplicationProcessors ? HarnessLayout::MaxApplicationProcessors : Count;
}

// Roughly a microsecond per step on a PC: an I/O read of the POST port.
void Delay(UINT32 Steps) {
  for (UINT32 Step = 0; Step < Steps; Step++) {
    (void)HarnessCpu::In8(0x80);
  }
}

// The write to the low half sends the interrupt, so the high half is set first. Its destination
// stays 0 because the commands used here carry the "all excluding self" shorthand. Waiting for the
// pending bit to clear keeps the next command from overwriting one still on its way.
void SendIpi(UINT32 Command) {
  HarnessCpu::Write32(mApicBase + ApicIcrHigh, 0);
  HarnessCpu::Write32(mApicBase + ApicIcrLow, Command);
  while ((HarnessCpu::Read32(mApicBase + ApicIcrLow) & IcrDeliveryPending) != 0) {
    HarnessCpu::Pause();
  }
}

// Where each application processor lives once the start page has called in.
extern "C" [[noreturn]] void HarnessApMain(UINT32 ApplicationProcessor) {
  CpuTables::LoadOnThisProcessor();
  HarnessCpu::EnableFloatingPointUnit();
  AP_MAILBOX &Mailbox = mMailboxes[ApplicationProcessor];
  Store(Mailbox.ApicId, HarnessCpu::InitialApicId());
  Store(Mailbox.WaitingStackPointer, HarnessCpu::StackPointer());
  // Stored last: whoever sees Arrived set may rely on ApicId and WaitingStackPointer being filled
  // in.
  Store(Mailbox.Arrived, 1u);
  // Matches the zero that Posted starts with, so the loop waits until the first Post makes it 1.
  UINT32 Done = 0;
  for (;;) {
    while (Load(Mailbox.Posted) == Done) {
      HarnessCpu::Pause();
    }
    Done = Load(Mailbox.Posted);
    EFI_AP_PROCEDURE Procedure = Load(Mailbox.Procedure);
    Procedure(Load(Mailbox.Argument));
    // Only after the procedure has returned, since this releases the boot processor, which then
    // searches this stack and may post again.
    Store(Mailbox.Finished, Done);
  }
}

// Copies the start page below 1 MiB, fills in its data and only then sends INIT and two start-up
// interrupts, as the processors read that data as soon as they run.
void WakeApplicationProcessors() {
  mWoken = true;
  UINT8 *Page = reinterpret_cast<UINT8 *>(HarnessLayout::ApTrampolineBase);
  const UINT32 Length = static_cast<UINT32>(HarnessApTrampolineEnd - HarnessApTrampolineStart);
  ByteAccess::Copy(Page, HarnessApTrampolineStart, Length);
  AP_TRAMPOLINE_DATA *Data = reinterpret_cast<AP_TRAMPOLINE_DATA *>(Page + ApTrampolineDataOffset);
  Data->Gdt = CpuTables::GdtDescriptor();
  Data->StackBase = HarnessLayout::ApStackBase;
  Data->StackSize = HarnessLayout::ApStackSize;
  Data->Entry = reinterpret_cast<UINT32>(&HarnessApMain);
  Data->MaxProcessors = ExpectedApplicationProcessors();
  Store(Data->NextProcessor, 0u);

  // The low 12 bits of the MSR hold flags, not address: 0xFEE00900 becomes 0xFEE00000.
  mApicBase = static_cast<UINT32>(HarnessCpu::ReadMsr(ApicBaseMsr)) & 0xFFFFF000u;
  HarnessCpu::Write32(mApicBase + ApicSpuriousVector, 0x1FF);  // software-enabled, spurious vector 0xFF
  // A start-up interrupt carries the page number of the start address, so the page must be 4 KiB
  // aligned and below 1 MiB; a page at 0x8000 would give vector 8.
  const UINT32 Vector = HarnessLayout::ApTrampolineBase >> 12;
  SendIpi(IcrInitAllButSelf);
  Delay(10000);
  SendIpi(IcrStartupAllButSelf | Vector);
  Delay(200);
  // The second one is for a processor that missed the first; one already running ignores it.
  SendIpi(IcrStartupAllButSelf | Vector);

  // Every processor QEMU started must call in. The bound (some seconds under TCG, where each PAUSE
  // leaves the translated code) only turns a broken start into a failed check instead of a time-out.
  for (UINT32 Spin = 0; Spin < ArrivalSpins && HarnessMp::ArrivedCount() < ExpectedApplicationProcessors(); Spin++) {
    HarnessCpu::Pause();
  }
}

// The free part of an application processor's stack, below where it waits: painted before each piece of
// work and searched afterwards, as on the boot processor. The waiting loop itself keeps nothing below its
// stack pointer, so the count starts with the procedure's argument and return address.
constexpr UINT32 StackPaint = 0x5AC3E1F7;

// Returns the lowest address of the processor's stack and sets Words to the number of 32-bit words
// from there up to the waiting stack pointer. A pointer 0xFF0 bytes above the bottom gives 1020
// words. The value is valid only once the processor has arrived.
volatile UINT32 *FreeStack(UINT32 Index, UINT32 *Words) {
  const UINT32 Bottom = HarnessLayout::ApStackBase + Index * HarnessLayout::ApStackSize;
  *Words = (Load(mMailboxes[Index].WaitingStackPointer) - Bottom) / 4;
  return reinterpret_cast<volatile UINT32 *>(Bottom);
}

void PaintStack(UINT32 Index) {
  UINT32 Words;
  volatile UINT32 *Word = FreeStack(Index, &Words);
  for (UINT32 Offset = 0; Offset < Words; Offset++) {
    Word[Offset] = StackPaint;
  }
}

// The stack grows downwards, so the search climbs from the bottom to the first word that lost its
// paint. With 1020 free words of which the lowest 900 are still painted, the result is (1020 -
// 900) * 4 = 480 bytes. Untouched gaps above that word count as used.
UINT32 StackUsed(UINT32 Index) {
  UINT32 Words;
  volatile UINT32 *Word = FreeStack(Index, &Words);
  UINT32 Lowest = 0;
  while (Lowest < Words && Word[Lowest] == StackPaint) {
    Lowest++;
  }
  return (Words - Lowest) * 4;
}

// Posted is raised last because the processor polls it and reads the other two fields right after.
// A mailbox holds one piece of work, so the previous one must be finished before this is called.
void Post(AP_MAILBOX &Mailbox, EFI_AP_PROCEDURE Procedure, void *Argument) {
  Store(Mailbox.Procedure, Procedure);
  Store(Mailbox.Argument, Argument);
  Store(Mailbox.Posted, Load(Mailbox.Posted) + 1);
}

// Has no time limit: a procedure that does not return holds the boot processor here.
void WaitFor(const AP_MAILBOX &Mailbox) {
  while (Load(Mailbox.Finished) != Load(Mailbox.Posted)) {
    HarnessCpu::Pause();
  }
}

// Refuses bad arguments before anything is woken. When only some of the expected processors
// arrived, those still run the procedure and ProcessorsRun counts them, but the status is
// EfiDeviceError.
EFI_STATUS RunOnApplicationProcessors(EFI_AP_PROCEDURE Procedure, BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds,
                                      void *ProcedureArgument, UINT32 *ProcessorsRun, UINT32 *DeepestStack) {
  *ProcessorsRun = 0;
  *DeepestStack = 0;
  if (Procedure == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (TimeoutInMicroSeconds != 0) {
    return EFI_UNSUPPORTED;  // the harness keeps no time; every caller of the module waits without limit
  }
  if (ExpectedApplicationProcessors() == 0) {
    return EFI_NOT_STARTED;
  }
  if (!mWoken) {
    WakeApplicationProcessors();
  }
  const UINT32 Arrived = HarnessMp::ArrivedCount();
  if (Arrived == 0) {
    return EfiDeviceError;
  }
  // Paints while every processor is idle; painting under a running procedure would overwrite its
  // frames.
  for (UINT32 Index = 0; Index < Arrived; Index++) {
    PaintStack(Index);
  }
  // Without SingleThread all processors get the work before any is waited for, so they can run
  // side by side, and a procedure may rely on meeting the others.
  for (UINT32 Index = 0; Index < Arrived; Index++) {
    Post(mMailboxes[Index], Procedure, ProcedureArgument);
    if (SingleThread) {
      WaitFor(mMailboxes[Index]);
    }
  }
  for (UINT32 Index = 0; Index < Arrived; Index++) {
    WaitFor(mMailboxes[Index]);
    const UINT32 Used = StackUsed(Index);
    *DeepestStack = Used > *DeepestStack ? Used : *DeepestStack;
  }
  *ProcessorsRun = Arrived;
  return Arrived == ExpectedApplicationProcessors() ? EFI_SUCCESS : EfiDeviceError;
}

// Refused calls are recorded too. From the ninth call on only the count grows, as the record array
// holds eight.
EFI_STATUS StartupAllAPs(PEI_SERVICES_POINTER, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Procedure,
                         BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds, void *ProcedureArgument) {
  UINT32 ProcessorsRun = 0;
  UINT32 DeepestStack = 0;
  EFI_STATUS Status = RunOnApplicationProcessors(Procedure, SingleThread, TimeoutInMicroSeconds, ProcedureArgument,
                                                 &ProcessorsRun, &DeepestStack);
  if (mStartupCount < HarnessMp::MaxStartupRecords) {
    mStartups[mStartupCount] = {Procedure, SingleThread, ProcessorsRun, Status, DeepestStack};
  }
  mStartupCount++;
  return Status;
}

EFI_STATUS GetNumberOfProcessors(PEI_SERVICES_POINTER, EFI_PEI_MP_SERVICES_PPI *, UINTN *NumberOfProcessors,
                                 UINTN *NumberOfEnabledProcessors) {
  if (NumberOfProcessors == nullptr || NumberOfEnabledProcessors == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NumberOfProcessors = mProcessorCount;
  *NumberOfEnabledProcessors = mProcessorCount;
  return EFI_SUCCESS;
}

// The boot processor's index of -1 becomes number 0, and application processor 0 becomes number 1.
EFI_STATUS WhoAmI(PEI_SERVICES_POINTER, EFI_PEI_MP_SERVICES_PPI *, UINTN *ProcessorNumber) {
  if (ProcessorNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *ProcessorNumber = static_cast<UINTN>(HarnessMp::CurrentApplicationProcessor() + 1);
  return EFI_SUCCESS;
}

EFI_STATUS Unsupported() { return EFI_UNSUPPORTED; }

EFI_PEI_MP_SERVICES_PPI mMpServicesPpi = {GetNumberOfProcessors, Unsupported, StartupAllAPs, Unsupported,
                                          Unsupported,           Unsupported, WhoAmI};

const EFI_PEI_PPI_DESCRIPTOR mMpServicesPpiList = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &EFI_PEI_MP_SERVICES_PPI_GUID,
    &mMpServicesPpi};

}  // namespace

namespace HarnessMp {

void Initialize() { mProcessorCount = FirmwareConfig::ProcessorCount(); }

UINT32 ProcessorCount() { return mProcessorCount; }

EFI_PEI_MP_SERVICES_PPI *Ppi() { return &mMpServicesPpi; }

const EFI_PEI_PPI_DESCRIPTOR *PpiList() { return &mMpServicesPpiList; }

// Stops at the first mailbox not yet announced: if 0 and 2 have arrived but 1 has not, the count
// is 1. Every index below the result is therefore ready for use.
UINT32 ArrivedCount() {
  UINT32 Count = 0;
  while (Count < HarnessLayout::MaxApplicationProcessors && Load(mMailboxes[Count].Arrived) != 0) {
    Count++;
  }
  return Count;
}

UINT32 ApicIdOf(UINT32 ApplicationProcessor) { return Load(mMailboxes[ApplicationProcessor].ApicId); }

// Compares the caller's APIC ID with the mailboxes of the arrived processors. Before the wake-up
// none are filled in, so the answer is -1 without a search.
INT32 CurrentApplicationProcessor() {
  if (!mWoken) {
    return -1;
  }
  const UINT32 ApicId = HarnessCpu::InitialApicId();
  for (UINT32 Index = 0; Index < ArrivedCount(); Index++) {
    if (ApicIdOf(Index) == ApicId) {
      return static_cast<INT32>(Index);
    }
  }
  return -1;
}

UINT32 StartupCount() { return mStartupCount; }

// Index must be below both StartupCount() and MaxStartupRecords, since the count can run past the
// stored records.
const STARTUP_RECORD &Startup(UINT32 Index) { return mStartups[Index]; }

}  // namespace HarnessMp
