// The Multiboot (version 1) hand-over: what the boot loader (QEMU's -kernel) leaves in EAX and EBX.
#pragma once

#include <Base.h>

inline constexpr UINT32 MULTIBOOT_HEADER_MAGIC = 0x1BADB002;
inline constexpr UINT32 MULTIBOOT_BOOTLOADER_MAGIC = 0x2BADB002;
// Header flags: modules page-aligned, memory information wanted.
inline constexpr UINT32 MULTIBOOT_HEADER_FLAGS = 0x00000003;

inline constexpr UINT32 MULTIBOOT_INFO_CMDLINE = 1u << 2;
inline constexpr UINT32 MULTIBOOT_INFO_MODS = 1u << 3;

struct MULTIBOOT_INFO {
  UINT32 Flags;
  UINT32 MemLower;
  UINT32 MemUpper;
  UINT32 BootDevice;
  UINT32 CommandLine;
  UINT32 ModuleCount;
  UINT32 ModuleAddress;
};
static_assert(offsetof(MULTIBOOT_INFO, CommandLine) == 16);
static_assert(offsetof(MULTIBOOT_INFO, ModuleAddress) == 24);

struct MULTIBOOT_MODULE {
  UINT32 Start;
  UINT32 End;
  UINT32 CommandLine;
  UINT32 Reserved;
};
static_assert(sizeof(MULTIBOOT_MODULE) == 16);

// The C++ side of the start code: called on the boot processor's own stack with what the loader left.
extern "C" [[noreturn]] void HarnessMain(UINT32 BootMagic, const MULTIBOOT_INFO *Info);
