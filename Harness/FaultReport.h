// What the harness says about a fault beyond its vector: the exception's name, where the faulting
// instruction lies (in which loaded image, at which RVA, or in the harness) and the return addresses found
// on the faulting stack. Harness/SymboliseFault.sh, run by BootQemu.sh, turns those places into functions
// and source lines.
#pragma once

#include <Base.h>

namespace FaultReport {

// The exception's name and mnemonic, e.g. "invalid opcode (#UD)".
const char *ExceptionName(UINT32 Vector);

// Prints "  at EIP: PLACE" and, from the stack at StackPointer up, the return addresses that follow a call
// instruction in the module's images or the harness's code, innermost first.
void DescribePlaces(UINT32 Eip, UINT32 StackPointer);

}  // namespace FaultReport
