#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// 64-by-32 division in two 32-bit steps, so that IA32 needs no compiler runtime: the high half first, then
// its remainder joined to the low half. That remainder is below the divisor, so DIVL cannot overflow.
UINT64 DivU64x32Remainder(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  ASSERT(Divisor != 0);
  if (Divisor == 0) {
    if (Remainder != nullptr) {
      *Remainder = 0;
    }
    return 0;
  }
  UINT32 High = static_cast<UINT32>(Dividend >> 32);
  UINT32 QuotientHigh = High / Divisor;
  UINT32 PartialRemainder = High % Divisor;
  UINT32 QuotientLow;
  UINT32 FinalRemainder;
  __asm__("divl %4"
          : "=a"(QuotientLow), "=d"(FinalRemainder)
          : "a"(static_cast<UINT32>(Dividend)), "d"(PartialRemainder), "rm"(Divisor)
          : "cc");
  if (Remainder != nullptr) {
    *Remainder = FinalRemainder;
  }
  return (static_cast<UINT64>(QuotientHigh) << 32) | QuotientLow;
}
