/*
 * Keeps up to 16 stack measurements in a fixed array, in the order they were recorded, and prints
 * them followed by the largest.
 */
#include "StackRecords.h"

#include "HarnessReport.h"

using HarnessReport::Print;

namespace {

struct STACK_RECORD {
  UINT32 Used;
  // Only the pointer is kept, so the text must outlive Report.
  const char *During;
};
constexpr UINT32 MaxStackRecords = 16;
STACK_RECORD mStack[MaxStackRecords];
UINT32 mStackRecords;

}  // namespace

namespace StackRecords {

void Record(UINT32 Used, const char *During) {
  if (mStackRecords < MaxStackRecords) {
    mStack[mStackRecords++] = {Used, During};
  }
}

void Report() {
  Print("\n== Stack ==\n");
  STACK_RECORD Deepest = {0, "no call"};
  for (UINT32 Index = 0; Index < mStackRecords; Index++) {
    Print("%5u bytes during %s\n", mStack[Index].Used, mStack[Index].During);
    // Strictly greater: of equal depths the first is named.
    if (mStack[Index].Used > Deepest.Used) {
      Deepest = mStack[Index];
    }
  }
  Print("Deepest stack use of the module: %u bytes (during %s)\n", Deepest.Used, Deepest.During);
}

}  // namespace StackRecords
