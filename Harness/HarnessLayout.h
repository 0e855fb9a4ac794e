// Where the harness keeps things in the emulated PC's physical memory (paging stays off, so physical
// addresses are the addresses). Everything large lies at fixed places above the harness's own image
// (linked at 1 MiB) and away from the Multiboot modules, which QEMU puts right behind that image.
#pragma once

#include <Base.h>

namespace HarnessLayout {

// The application processors' real-mode start code; a start-up IPI names its 4 KiB page.
inline constexpr UINT32 ApTrampolineBase = 0x00007000;
inline constexpr UINT32 ApTrampolineSize = 0x1000;

// The boot processor's stack.
inline constexpr UINT32 BspStackBottom = 0x00200000;
inline constexpr UINT32 BspStackTop = 0x00210000;

// One stack per application processor.
inline constexpr UINT32 ApStackBase = 0x00220000;
inline constexpr UINT32 ApStackSize = 0x4000;
inline constexpr UINT32 MaxApplicationProcessors = 15;

// The area the TE image is copied to before it is relocated and run.
inline constexpr UINT32 ImageLoadArea = 0x00300000;
inline constexpr UINT32 ImageLoadAreaSize = 0x00080000;

// The HOB list before and after permanent memory is installed.
inline constexpr UINT32 TemporaryMemory = 0x00400000;
inline constexpr UINT32 TemporaryMemorySize = 0x00010000;
inline constexpr UINT32 PermanentMemory = 0x00800000;
inline constexpr UINT32 PermanentMemorySize = 0x00010000;

static_assert(ApTrampolineBase % 0x1000 == 0 && ApTrampolineBase < 0x100000, "a start-up IPI names a page below 1 MiB");
static_assert(ApStackBase + MaxApplicationProcessors * ApStackSize <= ImageLoadArea);

}  // namespace HarnessLayout
