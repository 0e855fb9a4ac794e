#include "StackPaint.h"

#include "HarnessCpu.h"
#include "HarnessLayout.h"

namespace {

constexpr UINT32 Paint = 0x5AC3E1F7;

}  // namespace

namespace StackPaint {

__attribute__((noinline)) UINT32 MeasureCall(void (*Call)(void *Context), void *Context) {
  // Nothing lives below the stack pointer (no interrupts, no red zone), so all of it can be painted. The
  // count includes the call's arguments and return address.
  const UINT32 Top = HarnessCpu::StackPointer();
  volatile UINT32 *Word = reinterpret_cast<volatile UINT32 *>(HarnessLayout::BspStackBottom);
  const UINT32 Words = (Top - HarnessLayout::BspStackBottom) / 4;
  for (UINT32 Index = 0; Index < Words; Index++) {
    Word[Index] = Paint;
  }
  Call(Context);
  UINT32 Lowest = 0;
  while (Lowest < Words && Word[Lowest] == Paint) {
    Lowest++;
  }
  return (Words - Lowest) * 4;
}

}  // namespace StackPaint
