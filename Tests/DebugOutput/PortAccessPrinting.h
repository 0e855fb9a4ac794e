// Port accesses read in test failures as "in 0xC05 -> 0x60" / "out 0xC00 <- 0x41".
#pragma once

#include <SimulatedMachine.h>

#include <cstdio>
#include <ostream>

namespace Simulated {
inline void PrintTo(const PortAccess &Access, std::ostream *Stream) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%s 0x%03X %s 0x%02X", Access.Kind == PortAccess::In ? "in" : "out",
                Access.Port, Access.Kind == PortAccess::In ? "->" : "<-", Access.Value);
  *Stream << Text;
}
}  // namespace Simulated
