// The constant digits of number texts (FormatNumber.h).
#include "FormatInternal.h"

const CHAR8 mHexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

namespace {
constexpr DECIMAL_PAIRS DecimalPairs() {
  DECIMAL_PAIRS Pairs{};
  for (int Pair = 0; Pair < 100; ++Pair) {
    Pairs.Digits[2 * Pair] = static_cast<CHAR8>('0' + Pair % 10);
    Pairs.Digits[2 * Pair + 1] = static_cast<CHAR8>('0' + Pair / 10);
  }
  return Pairs;
}
}  // namespace

constinit const DECIMAL_PAIRS mDecimalPairs = DecimalPairs();
