#include "StackRecords.h"

#include "HarnessReport.h"

using HarnessReport::Print;

namespace {

struct STACK_RECORD {
  UINT32 Used;
  const char *During;
  bool HarnessFramesToo;
};
constexpr UINT32 MaxStackRecords = 16;
STACK_RECORD mStack[MaxStackRecords];
UINT32 mStackRecords;

}  // namespace

namespace StackRecords {

void Record(UINT32 Used, const char *During, bool HarnessFramesToo) {
  if (mStackRecords < MaxStackRecords) {
    mStack[mStackRecords++] = {Used, During, HarnessFramesToo};
  }
}

void Report() {
  Print("\n== Stack ==\n");
  STACK_RECORD Deepest = {0, "no call", false};
  for (UINT32 Index = 0; Index < mStackRecords; Index++) {
    Print("%5u bytes during %s%s\n", mStack[Index].Used, mStack[Index].During,
          mStack[Index].HarnessFramesToo ? " (the harness's frames included: not the module's alone)" : "");
    if (!mStack[Index].HarnessFramesToo && mStack[Index].Used > Deepest.Used) {
      Deepest = mStack[Index];
    }
  }
  Print("Deepest stack use of the module: %u bytes (during %s)\n", Deepest.Used, Deepest.During);
}

}  // namespace StackRecords
