#include "StackPaint.h"

#include "HarnessCpu.h"
#include "HarnessLayout.h"

namespace {

constexpr UINT32 Paint = 0x5AC3E1F7;
UINT32 mStackBottom;
UINT32 mStackTop;  // 0: the calls run on the boot processor's stack

// Calls Call(Context) with the stack pointer at Top, and comes back to the stack it was called on.
__attribute__((noinline)) void CallOnStack(UINT32 Top, void (*Call)(void *Context), void *Context) {
  asm volatile(
      "movl %%esp, %%ebx\n\t"
      "movl %%eax, %%esp\n\t"
      "pushl %%esi\n\t"
      "calll *%%edi\n\t"
      "movl %%ebx, %%esp"
      : "+a"(Top)
      : "S"(Context), "D"(Call)
      : "ebx", "ecx", "edx", "memory", "cc");
}

}  // namespace

namespace StackPaint {

__attribute__((noinline)) UINT32 MeasureCall(void (*Call)(void *Context), void *Context) {
  // Nothing lives below the stack pointer (no interrupts, no red zone), so all of it can be painted. The
  // count includes the call's arguments and return address.
  const bool Own = mStackTop == 0;
  const UINT32 Top = Own ? HarnessCpu::StackPointer() : mStackTop;
  const UINT32 Bottom = Own ? HarnessLayout::BspStackBottom : mStackBottom;
  volatile UINT32 *Word = reinterpret_cast<volatile UINT32 *>(Bottom);
  const UINT32 Words = (Top - Bottom) / 4;
  for (UINT32 Index = 0; Index < Words; Index++) {
    Word[Index] = Paint;
  }
  if (Own) {
    Call(Context);
  } else {
    // The call's argument and return address lie on that stack too, as on the own one.
    CallOnStack(Top, Call, Context);
  }
  UINT32 Lowest = 0;
  while (Lowest < Words && Word[Lowest] == Paint) {
    Lowest++;
  }
  return (Words - Lowest) * 4;
}

void UseStack(UINT32 Bottom, UINT32 Top) {
  mStackBottom = Bottom;
  mStackTop = Top;
}

}  // namespace StackPaint
