// The module's only contact with the processor and the platform. Declared once here, implemented twice:
// with real instructions in Platform/Ia32 for the image, and by a simulated machine in Platform/Simulated
// for the host bench. Each build puts its own folder's Include/ on the include path and links its own
// sources, never the other's.
#pragma once

#include <Base.h>

UINT8 PlatformIoRead8(UINT16 Port);
// The value comes first, then the port, as OUT names them.
void PlatformIoWrite8(UINT8 Value, UINT16 Port);

// A 32-bit read of physical memory (identity-mapped during PEI).
UINT32 PlatformPhysicalRead32(UINT32 Address);
// 8- and 16-bit reads of physical memory, for single fields of structures that the platform keeps there.
UINT8 PlatformPhysicalRead8(UINT32 Address);
UINT16 PlatformPhysicalRead16(UINT32 Address);

// One 64-bit move into / out of MM7 of the calling processor, followed at once by EMMS.
// The value may lie at any 4-byte boundary: 32-bit stack frames keep that alignment, and a value that
// asked for its type's 8 bytes would make every frame that holds one realign its stack.
typedef UINT64 MM7_VALUE __attribute__((aligned(4)));
void PlatformLoadMm7(const MM7_VALUE *Value);
void PlatformStoreMm7(MM7_VALUE *Value);

// SIDT into the 6-byte image.
void PlatformReadIdtr(IA32_DESCRIPTOR *Idtr);

// One spin-loop hint (PAUSE). The loop's counter comes along so that a simulated machine can play the
// outside agent, a debugger say, that releases a dead loop; the real instruction ignores it.
void PlatformPause(volatile UINT32 *SpinCounter);

// The definitions that this build makes inline: in the image those of single instructions (port I/O, the
// physical reads, SIDT, PAUSE); on the host bench none.
#include <PlatformInline.h>
