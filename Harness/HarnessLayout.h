// Where the harness keeps things in the emulated PC's physical memory (paging stays off, so physical
// addresses are the addresses): the flash image below 4 GiB, and in RAM everything large at fixed places
// above the harness's own image (copied from flash to 1 MiB).
#pragma once

#include <Base.h>

namespace HarnessLayout {

// The flash image (QEMU -bios) ends at 4 GiB. All of it is one firmware volume, the boot volume: the
// module's PEIM file at its bottom, the harness as its top file, whose image fills the flash's top
// 128 KiB (Harness.ld) and whose last 16 bytes are the reset vector (cmake/FlashImage.cmake).
inline constexpr UINT32 FlashBase = 0xFFFC0000;
inline constexpr UINT32 FlashSize = 0x00040000;
inline constexpr UINT32 HarnessFlashBase = 0xFFFE0000;
// Real mode after reset: CS is based at the flash's top 64 KiB.
inline constexpr UINT32 RealModeCsBase = 0xFFFF0000;
static_assert(FlashBase < HarnessFlashBase && HarnessFlashBase < RealModeCsBase);
static_assert(FlashSize % 0x10000 == 0 && 0u - FlashBase == FlashSize, "QEMU takes flash in 64 KiB steps");

// The application processors' real-mode start code; a start-up IPI names its 4 KiB page.
inline constexpr UINT32 ApTrampolineBase = 0x00007000;
inline constexpr UINT32 ApTrampolineSize = 0x1000;

// The boot processor's stack.
inline constexpr UINT32 BspStackBottom = 0x00200000;
inline constexpr UINT32 BspStackTop = 0x00210000;

// One stack per application processor, for as many as QEMU starts on these machines without x2APIC
// (255 processors: APIC IDs 0 to 254, 255 being the broadcast ID), above permanent memory.
inline constexpr UINT32 ApStackBase = 0x01000000;
inline constexpr UINT32 ApStackSize = 0x4000;
inline constexpr UINT32 MaxApplicationProcessors = 254;
// The harness asks QEMU for 128 MiB of RAM (BootQemu.sh).
inline constexpr UINT32 RamSize = 0x08000000;

// The area the TE image is copied to before it is relocated and run.
inline constexpr UINT32 ImageLoadArea = 0x00300000;
inline constexpr UINT32 ImageLoadAreaSize = 0x00080000;

// The HOB list before and after permanent memory is installed.
inline constexpr UINT32 TemporaryMemory = 0x00400000;
inline constexpr UINT32 TemporaryMemorySize = 0x00010000;
inline constexpr UINT32 PermanentMemory = 0x00800000;
inline constexpr UINT32 PermanentMemorySize = 0x00010000;

// Under a moving PEI Foundation: the stack that the module's calls before permanent memory run on, in
// temporary memory like the HOB list, and the word that fills both once permanent memory is installed.
// The word is an address inside the filled HOB area whose byte there is 0xCC (INT3): whatever follows a
// stale pointer into either area reads the word again, and a call through it ends in a breakpoint fault.
inline constexpr UINT32 TemporaryStackBottom = 0x00410000;
inline constexpr UINT32 TemporaryStackTop = 0x00414000;
inline constexpr UINT32 PoisonWord = 0x0040CCCC;
static_assert(PoisonWord >= TemporaryMemory && PoisonWord < TemporaryMemory + TemporaryMemorySize &&
              PoisonWord % 4 == 0 && (PoisonWord & 0xFF) == 0xCC);
static_assert(TemporaryStackBottom >= TemporaryMemory + TemporaryMemorySize && TemporaryStackTop <= PermanentMemory);

static_assert(ApTrampolineBase % 0x1000 == 0 && ApTrampolineBase < 0x100000, "a start-up IPI names a page below 1 MiB");
static_assert(ApStackBase >= PermanentMemory + PermanentMemorySize &&
              ApStackBase + MaxApplicationProcessors * ApStackSize <= RamSize);

}  // namespace HarnessLayout
