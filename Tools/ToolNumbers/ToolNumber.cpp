#include "ToolNumber.h"

namespace ToolNumber {

bool Read(const std::string &Text, uint64_t Limit, uint64_t &Value, SUFFIX Suffix) {
  std::string Digits = Text;
  uint64_t Scale = 1;
  if (Suffix == SizeSuffix && !Digits.empty() && (Digits.back() == 'K' || Digits.back() == 'M')) {
    Scale = Digits.back() == 'K' ? 1024 : 1024 * 1024;
    Digits.pop_back();
  }
  unsigned Base = 10;
  if (Digits.size() > 2 && Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X')) {
    Base = 16;
    Digits.erase(0, 2);
  }
  if (Digits.empty()) {
    return false;
  }
  uint64_t Number = 0;
  for (char Character : Digits) {
    unsigned Digit;
    if (Character >= '0' && Character <= '9') {
      Digit = static_cast<unsigned>(Character - '0');
    } else if (Base == 16 && Character >= 'a' && Character <= 'f') {
      Digit = static_cast<unsigned>(Character - 'a' + 10);
    } else if (Base == 16 && Character >= 'A' && Character <= 'F') {
      Digit = static_cast<unsigned>(Character - 'A' + 10);
    } else {
      return false;
    }
    if (Digit > Limit || Number > (Limit - Digit) / Base) {  // Number * Base + Digit would pass Limit
      return false;
    }
    Number = Number * Base + Digit;
  }
  if (Number > Limit / Scale) {
    return false;
  }
  Value = Number * Scale;
  return true;
}

}  // namespace ToolNumber
