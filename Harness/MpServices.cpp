#include "MpServices.h"

#include <ByteAccess.h>

#include "ApTrampoline.h"
#include "CpuTables.h"
#include "FirmwareConfig.h"
#include "HarnessCpu.h"
#include "HarnessLayout.h"
#include "LocalApic.h"

namespace {

constexpr EFI_STATUS EfiDeviceError = 0x80000007;
constexpr UINT32 ArrivalSpins = 5000000u;

constexpr UINT32 ApicIcrLow = 0x300;
constexpr UINT32 ApicIcrHigh = 0x310;
constexpr UINT32 IcrDeliveryPending = 1u << 12;
// Destination shorthand "all excluding self", level assert.
constexpr UINT32 IcrInitAllButSelf = 0x000C4500;
constexpr UINT32 IcrStartupAllButSelf = 0x000C4600;
constexpr UINT32 IcrFixedAllButSelf = 0x000C4000;
// No shorthand: the processor whose APIC ID the high word names, level assert, fixed delivery.
constexpr UINT32 IcrFixedToOne = 0x00004000;
// The interrupt that wakes a waiting application processor: it only ends HLT.
constexpr UINT32 WakeUpVector = 0x40;
constexpr UINT32 ApicIds = 256;

struct AP_MAILBOX {
  UINT32 ApicId;
  UINT32 Arrived;
  UINT32 WaitingStackPointer;  // where the stack stands while the processor waits for work
  EFI_AP_PROCEDURE Procedure;
  void *Argument;
  UINT32 Posted;     // the number of the last piece of work the boot processor posted
  UINT32 Finished;   // the number of the last piece of work this processor finished
  UINT32 StackUsed;  // bytes of stack that piece of work used, measured here before Finished
};

UINT32 mProcessorCount;
bool mWoken;
// Mailboxes and stacks go by the number each processor drew in the start page, in the order they came;
// everything the harness reports goes by APIC ID, so that the same boot prints the same text.
AP_MAILBOX mMailboxes[HarnessLayout::MaxApplicationProcessors];
UINT32 mArrivals;
UINT32 mOrdered;                                                   // processors in the APIC ID order
UINT32 mMailboxInOrder[HarnessLayout::MaxApplicationProcessors];   // the n-th one's mailbox
UINT8 mOrdinalOfApicId[ApicIds];                                   // its n + 1; 0: no such processor
HarnessMp::STARTUP_RECORD mStartups[HarnessMp::MaxStartupRecords];
UINT32 mStartupCount;
bool mAnswerWrongly;

}  // namespace

// The wake-up interrupt's handler: the end of interrupt for the local APIC, nothing else.
extern "C" UINT32 HarnessApicBase;
extern "C" void HarnessWakeUpInterrupt();
UINT32 HarnessApicBase;
asm(R"(
  .text
  .globl HarnessWakeUpInterrupt
HarnessWakeUpInterrupt:
  pushl %eax
  movl HarnessApicBase, %eax
  movl $0, 0xB0(%eax)
  popl %eax
  iretl
)");
static_assert(LocalApic::EndOfInterrupt == 0xB0);

namespace {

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

void SendIpi(UINT32 Destination, UINT32 Command) {
  HarnessCpu::Write32(HarnessApicBase + ApicIcrHigh, Destination << 24);
  HarnessCpu::Write32(HarnessApicBase + ApicIcrLow, Command);
  while ((HarnessCpu::Read32(HarnessApicBase + ApicIcrLow) & IcrDeliveryPending) != 0) {
    HarnessCpu::Pause();
  }
}

// The free part of an application processor's stack, below where it waits: painted before each piece of
// work and searched afterwards, as on the boot processor, by the processor itself with interrupts off (the
// wake-up interrupt leaves its frame below the waiting stack pointer). The waiting loop keeps nothing
// below its stack pointer, so the count starts with the procedure's argument and return address.
constexpr UINT32 StackPaint = 0x5AC3E1F7;

volatile UINT32 *FreeStack(UINT32 Mailbox, UINT32 *Words) {
  const UINT32 Bottom = HarnessLayout::ApStackBase + Mailbox * HarnessLayout::ApStackSize;
  *Words = (Load(mMailboxes[Mailbox].WaitingStackPointer) - Bottom) / 4;
  return reinterpret_cast<volatile UINT32 *>(Bottom);
}

void PaintStack(UINT32 Mailbox) {
  UINT32 Words;
  volatile UINT32 *Word = FreeStack(Mailbox, &Words);
  for (UINT32 Offset = 0; Offset < Words; Offset++) {
    Word[Offset] = StackPaint;
  }
}

UINT32 StackUsed(UINT32 Mailbox) {
  UINT32 Words;
  volatile UINT32 *Word = FreeStack(Mailbox, &Words);
  UINT32 Lowest = 0;
  while (Lowest < Words && Word[Lowest] == StackPaint) {
    Lowest++;
  }
  return (Words - Lowest) * 4;
}

// Sleeps until an interrupt comes. Interrupts are off while the caller looks for work; STI takes effect
// only after the next instruction, so a wake-up sent after that look ends the HLT instead of being lost.
void WaitForWakeUp() { asm volatile("sti; hlt; cli" ::: "memory"); }

// Where each application processor lives once the start page has called in.
extern "C" [[noreturn]] void HarnessApMain(UINT32 ApplicationProcessor) {
  CpuTables::LoadOnThisProcessor();
  HarnessCpu::EnableFloatingPointUnit();
  LocalApic::Enable(HarnessApicBase);
  AP_MAILBOX &Mailbox = mMailboxes[ApplicationProcessor];
  Store(Mailbox.ApicId, HarnessCpu::InitialApicId());
  Store(Mailbox.WaitingStackPointer, HarnessCpu::StackPointer());
  Store(Mailbox.Arrived, 1u);
  __atomic_add_fetch(&mArrivals, 1u, __ATOMIC_SEQ_CST);
  UINT32 Done = 0;
  for (;;) {
    while (Load(Mailbox.Posted) == Done) {
      WaitForWakeUp();
    }
    Done = Load(Mailbox.Posted);
    EFI_AP_PROCEDURE Procedure = Load(Mailbox.Procedure);
    PaintStack(ApplicationProcessor);
    Procedure(Load(Mailbox.Argument));
    Store(Mailbox.StackUsed, StackUsed(ApplicationProcessor));
    Store(Mailbox.Finished, Done);
  }
}

// The processors that called in, in the order of their APIC IDs. This runs inside the module's call of
// StartupAllAPs, whose stack the report measures: its table is no local.
UINT32 mMailboxOfApicId[ApicIds];  // its mailbox + 1

void OrderByApicId() {
  UINT32 *MailboxOfApicId = mMailboxOfApicId;
  for (UINT32 Mailbox = 0; Mailbox < HarnessLayout::MaxApplicationProcessors; Mailbox++) {
    if (Load(mMailboxes[Mailbox].Arrived) != 0) {
      MailboxOfApicId[Load(mMailboxes[Mailbox].ApicId) % ApicIds] = Mailbox + 1;
    }
  }
  mOrdered = 0;
  for (UINT32 ApicId = 0; ApicId < ApicIds; ApicId++) {
    if (MailboxOfApicId[ApicId] != 0) {
      mMailboxInOrder[mOrdered] = MailboxOfApicId[ApicId] - 1;
      mOrdinalOfApicId[ApicId] = static_cast<UINT8>(++mOrdered);
    }
  }
}

void WakeApplicationProcessors() {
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

  HarnessApicBase = LocalApic::Base();
  LocalApic::Enable(HarnessApicBase);
  CpuTables::SetInterruptGate(WakeUpVector, HarnessWakeUpInterrupt);
  const UINT32 Vector = HarnessLayout::ApTrampolineBase >> 12;
  SendIpi(0, IcrInitAllButSelf);
  Delay(10000);
  SendIpi(0, IcrStartupAllButSelf | Vector);
  Delay(200);
  SendIpi(0, IcrStartupAllButSelf | Vector);

  // Every processor QEMU started must call in. The bound (some seconds under TCG, where each PAUSE
  // leaves the translated code) only turns a broken start into a failed check instead of a time-out.
  for (UINT32 Spin = 0; Spin < ArrivalSpins && Load(mArrivals) < ExpectedApplicationProcessors(); Spin++) {
    HarnessCpu::Pause();
  }
  OrderByApicId();
  Store(mWoken, true);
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
  for (UINT32 Index = 0; Index < Arrived; Index++) {
    AP_MAILBOX &Mailbox = mMailboxes[mMailboxInOrder[Index]];
    Post(Mailbox, Procedure, ProcedureArgument);
    if (SingleThread) {
      SendIpi(Load(Mailbox.ApicId), IcrFixedToOne | WakeUpVector);
      WaitFor(Mailbox);
    }
  }
  if (!SingleThread) {
    SendIpi(0, IcrFixedAllButSelf | WakeUpVector);
  }
  for (UINT32 Index = 0; Index < Arrived; Index++) {
    const AP_MAILBOX &Mailbox = mMailboxes[mMailboxInOrder[Index]];
    WaitFor(Mailbox);
    const UINT32 Used = Load(Mailbox.StackUsed);
    *DeepestStack = Used > *DeepestStack ? Used : *DeepestStack;
  }
  *ProcessorsRun = Arrived;
  return Arrived == ExpectedApplicationProcessors() ? EFI_SUCCESS : EfiDeviceError;
}

EFI_STATUS StartupAllAPs(PEI_SERVICES_POINTER, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Procedure,
                         BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds, void *ProcedureArgument) {
  UINT32 ProcessorsRun = 0;
  UINT32 DeepestStack = 0;
  EFI_STATUS Status = RunOnApplicationProcessors(Procedure, SingleThread, TimeoutInMicroSeconds, ProcedureArgument,
                                                 &ProcessorsRun, &DeepestStack);
  if (mAnswerWrongly) {
    mAnswerWrongly = false;
    Status = HarnessMp::BrokenAnswer;
  }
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

void AnswerNextBroadcastWrongly() { mAnswerWrongly = true; }

EFI_PEI_MP_SERVICES_PPI *Ppi() { return &mMpServicesPpi; }

const EFI_PEI_PPI_DESCRIPTOR *PpiList() { return &mMpServicesPpiList; }

UINT32 ArrivedCount() { return Load(mWoken) ? mOrdered : 0; }

UINT32 ApicIdOf(UINT32 ApplicationProcessor) { return Load(mMailboxes[mMailboxInOrder[ApplicationProcessor]].ApicId); }

INT32 CurrentApplicationProcessor() {
  if (!Load(mWoken)) {
    return -1;
  }
  return static_cast<INT32>(mOrdinalOfApicId[HarnessCpu::InitialApicId() % ApicIds]) - 1;
}

UINT32 StartupCount() { return mStartupCount; }

// Index must be below both StartupCount() and MaxStartupRecords, since the count can run past the
// stored records.
const STARTUP_RECORD &Startup(UINT32 Index) { return mStartups[Index]; }

}  // namespace HarnessMp
