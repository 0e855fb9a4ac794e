#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// 64-by-32 division in two 32-bit steps: the high half first, then its remainder joined to the low half.
UINT64 DivU64x32Remainder(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  if (!ASSERT_HOLDS(Divisor != 0)) {
    if (Remainder != nullptr) {
      *Remainder = 0;
    }
    return 0;
  }
  UINT32 High = static_cast<UINT32>(Dividend >> 32);
  UINT32 QuotientHigh = High / Divisor;
  UINT32 StepRemainder = High % Divisor;
  UINT32 QuotientLow = DivisionStep(static_cast<UINT32>(Dividend), Divisor, StepRemainder);
  if (Remainder != nullptr) {
    *Remainder = StepRemainder;
  }
  return (static_cast<UINT64>(QuotientHigh) << 32) | QuotientLow;
}
