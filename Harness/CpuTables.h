// The harness's descriptor tables: a flat GDT (code 0x08, data 0x10) and an IDT whose 32 exception
// gates report the fault and end QEMU. The 4 bytes just below the IDT base are the slot where the PEI
// Foundation stores the services pointer.
#pragma once

#include <Base.h>

namespace CpuTables {

inline constexpr UINT16 CodeSelector = 0x08;
inline constexpr UINT16 DataSelector = 0x10;

// Builds both tables and loads them on the calling (boot) processor.
void Initialize();

// Loads the same tables on an application processor.
void LoadOnThisProcessor();

// What LGDT needs, for the application processors' start code.
IA32_DESCRIPTOR GdtDescriptor();

// The IDT base; the services pointer lives in the 4 bytes below it.
void *IdtBase();

// Points the gate of Vector (past the exceptions) at Handler, an interrupt handler that ends with IRET.
void SetInterruptGate(UINT32 Vector, void (*Handler)());

}  // namespace CpuTables
