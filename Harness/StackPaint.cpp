#include "StackPaint.h"

#include "HarnessCpu.h"
#include "HarnessLayout.h"

namespace {

constexpr UINT32 Paint = 0x5AC3E1F7;
constexpr UINT32 Margin = 64;  // left unpainted just below the stack pointer, for this function's calls

}  // namespace

namespace StackPaint {

__attribute__((noinline)) UINT32 MeasureCall(void (*Call)(void *Context), void *Context) {
  const UINT32 Top = HarnessCpu::StackPointer() - Margin;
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
  return (Words - Lowest) * 4 + Margin;
}

}  // namespace StackPaint
