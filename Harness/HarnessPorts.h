// The I/O ports of the harness's own devices, which Harness/BootQemu.sh gives QEMU (through the boot
// facts that the build writes from this header): the debug console that takes the harness's report, and
// the exit device that ends QEMU with the harness's code.
#pragma once

#include <Base.h>

namespace HarnessPorts {

inline constexpr UINT16 DebugConsole = 0xE9;
inline constexpr UINT16 DebugExit = 0xF4;

}  // namespace HarnessPorts
