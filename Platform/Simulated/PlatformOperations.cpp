// The platform operations of the host bench, answered by the simulated machine.
#include <PlatformOperations.h>

#include "SimulatedMachine.h"

using Simulated::Machine;

UINT8 PlatformIoRead8(UINT16 Port) { return Machine::Instance().ReadPort(Port); }

// The arguments change places here: WritePort takes the port first. Both are integers, so a mix-up
// would compile.
void PlatformIoWrite8(UINT8 Value, UINT16 Port) { Machine::Instance().WritePort(Port, Value); }

UINT32 PlatformPhysicalRead32(UINT32 Address) { return Machine::Instance().ReadPhysical32(Address); }

UINT8 PlatformPhysicalRead8(UINT32 Address) { return Machine::Instance().ReadPhysical8(Address); }

UINT16 PlatformPhysicalRead16(UINT32 Address) { return Machine::Instance().ReadPhysical16(Address); }

void PlatformLoadMm7(const MM7_VALUE *Value) {
  UINT64 Copy;
  // MM7_VALUE promises only 4-byte alignment, so the bytes are copied into an ordinary UINT64
  // first. The calling thread's processor number selects the register.
  __builtin_memcpy(&Copy, Value, sizeof(Copy));
  Machine::Instance().SetMm7(Machine::CurrentProcessor(), Copy);
}

void PlatformStoreMm7(MM7_VALUE *Value) {
  // Reads the register of the processor this thread plays, so another thread's load does not show
  // here.
  UINT64 Copy = Machine::Instance().Mm7(Machine::CurrentProcessor());
  __builtin_memcpy(Value, &Copy, sizeof(Copy));
}

void PlatformReadIdtr(IA32_DESCRIPTOR *Idtr) { *Idtr = Machine::Instance().GetIdtr(); }

void PlatformPause(volatile UINT32 *SpinCounter) { Machine::Instance().Pause(SpinCounter); }
