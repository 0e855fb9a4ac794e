// The one rule for the numbers that the tools' options take: decimal digits (a leading zero changes
// nothing: "010" is ten, never eight) or "0x"/"0X" and hexadecimal digits, then, where the option is a
// size, "K" or "M" (KiB, MiB); no sign, no space, nothing else. The boot scripts read their numbers by the
// same rule (Harness/BootOptions.sh: decimal, leading zeros decimal, bytes in 0x hexadecimal).
#pragma once

#include <cstdint>
#include <string>

namespace ToolNumber {

enum SUFFIX { NoSuffix, SizeSuffix };

// Text's value in Value, when Text is a number by the rule (with a K or M suffix only when Suffix is
// SizeSuffix) and its value is at most Limit; otherwise false, Value unchanged.
bool Read(const std::string &Text, uint64_t Limit, uint64_t &Value, SUFFIX Suffix = NoSuffix);

}  // namespace ToolNumber
