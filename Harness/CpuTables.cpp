#include "CpuTables.h"

#include "FaultReport.h"
#include "HarnessCpu.h"
#include "HarnessReport.h"

namespace {

struct IDT_GATE {
  UINT16 OffsetLow;
  UINT16 Selector;
  UINT8 Reserved;
  UINT8 Attributes;
  UINT16 OffsetHigh;
};
static_assert(sizeof(IDT_GATE) == 8);

constexpr UINTN IdtGateCount = 256;
constexpr UINTN ExceptionCount = 32;
constexpr UINT8 InterruptGate32 = 0x8E;  // present, ring 0, 32-bit interrupt gate

// The IDT and, right below its base, the services pointer slot.
struct alignas(16) IDT_BLOCK {
  UINT8 Unused[12];
  UINT32 ServicesPointerSlot;
  IDT_GATE Gates[IdtGateCount];
};
static_assert(offsetof(IDT_BLOCK, Gates) == offsetof(IDT_BLOCK, ServicesPointerSlot) + 4);

// Null, flat 32-bit code (base 0, 4 GiB, execute/read), flat data (read/write).
alignas(8) const UINT64 mGdt[3] = {0, 0x00CF9A000000FFFFULL, 0x00CF92000000FFFFULL};

IDT_BLOCK mIdt;

// What the exception stubs push, lowest address first: the general registers as PUSHAD leaves them, the
// vector, then what the processor pushed.
struct EXCEPTION_FRAME {
  UINT32 Edi, Esi, Ebp, EspAfterPushes, Ebx, Edx, Ecx, Eax;
  UINT32 Vector;
  UINT32 ErrorCode;
  UINT32 Eip;
  UINT32 Cs;
  UINT32 Eflags;
};
// The stubs' call frame information (ExceptionStubs.cpp) counts on these offsets.
static_assert(offsetof(EXCEPTION_FRAME, Vector) == 32 && offsetof(EXCEPTION_FRAME, Eip) == 40 &&
              sizeof(EXCEPTION_FRAME) == 52);

}  // namespace

extern "C" const UINT32 HarnessExceptionStubs[ExceptionCount];

extern "C" [[noreturn]] void HarnessException(const EXCEPTION_FRAME *Frame) {
  HarnessReport::Print("EXCEPTION: vector %u, %s, error code 0x%x, EIP 0x%08x, on the processor with APIC ID %u\n",
                       Frame->Vector, FaultReport::ExceptionName(Frame->Vector), Frame->ErrorCode, Frame->Eip,
                       HarnessCpu::InitialApicId());
  // Without a change of privilege the processor pushed no stack pointer: the faulting stack goes on right
  // above the frame.
  FaultReport::DescribePlaces(Frame->Eip, reinterpret_cast<UINT32>(Frame + 1));
  HarnessReport::Exit(HarnessReport::EXIT_CODE::Crashed);
}

namespace {

void SetGate(UINTN Vector, UINT32 Handler, UINT8 Attributes) {
  IDT_GATE &Gate = mIdt.Gates[Vector];
  Gate.OffsetLow = static_cast<UINT16>(Handler);
  Gate.Selector = CpuTables::CodeSelector;
  Gate.Reserved = 0;
  Gate.Attributes = Attributes;
  Gate.OffsetHigh = static_cast<UINT16>(Handler >> 16);
}

}  // namespace

namespace CpuTables {

IA32_DESCRIPTOR GdtDescriptor() {
  IA32_DESCRIPTOR Descriptor;
  Descriptor.Limit = sizeof(mGdt) - 1;
  Descriptor.Base = reinterpret_cast<UINT32>(&mGdt[0]);
  return Descriptor;
}

void *IdtBase() { return &mIdt.Gates[0]; }

void LoadOnThisProcessor() {
  IA32_DESCRIPTOR Gdt = GdtDescriptor();
  IA32_DESCRIPTOR Idt;
  Idt.Limit = sizeof(mIdt.Gates) - 1;
  Idt.Base = reinterpret_cast<UINT32>(&mIdt.Gates[0]);
  asm volatile(
      "lgdt %0\n\t"
      "ljmp $0x08, $1f\n"
      "1:\n\t"
      "movw $0x10, %%ax\n\t"
      "movw %%ax, %%ds\n\t"
      "movw %%ax, %%es\n\t"
      "movw %%ax, %%fs\n\t"
      "movw %%ax, %%gs\n\t"
      "movw %%ax, %%ss\n\t"
      "lidt %1"
      :
      : "m"(Gdt), "m"(Idt)
      : "eax", "memory");
}

void SetInterruptGate(UINT32 Vector, void (*Handler)()) {
  SetGate(Vector, reinterpret_cast<UINT32>(Handler), InterruptGate32);
}

void Initialize() {
  for (UINTN Vector = 0; Vector < IdtGateCount; Vector++) {
    // No device interrupts are expected: only the exceptions' gates are present.
    SetGate(Vector, Vector < ExceptionCount ? HarnessExceptionStubs[Vector] : 0,
            Vector < ExceptionCount ? InterruptGate32 : 0);
  }
  LoadOnThisProcessor();
}

}  // namespace CpuTables
