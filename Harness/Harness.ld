/* The harness in flash: its image (code, read-only data, data) is stored in the flash's top 128 KiB and
   linked to run from RAM at 1 MiB, where the start-up code copies it; the start-up code runs from flash in
   the top 4 KiB, and the reset vector is the flash's last 16 bytes. llvm-objcopy -O binary then gives the
   bytes from 0xFFFE0000 on, all but the very last of the 128 KiB, which the build adds. */
ENTRY(HarnessResetVector)

MEMORY
{
  RAM (rwx) : ORIGIN = 0x00100000, LENGTH = 0x00100000
  FLASH (rx) : ORIGIN = 0xFFFE0000, LENGTH = 0x00020000
}

SECTIONS
{
  .text : {
    HarnessImageStart = .;
    *(.text .text.*)
    HarnessTextEnd = .;
  } > RAM AT > FLASH
  HarnessImageFlashStart = LOADADDR(.text);
  .rodata : ALIGN(16) {
    *(.rodata .rodata.*)
  } > RAM AT > FLASH
  /* Only the exception stubs have call frame information here (ExceptionStubs.cpp; the compiler's goes to
     .debug_frame): a few bytes, kept for gdb. */
  .eh_frame : {
    KEEP(*(.eh_frame))
  } > RAM AT > FLASH
  .data : ALIGN(16) {
    *(.data .data.*)
  } > RAM AT > FLASH
  .init_array : {
    *(.init_array .init_array.* .ctors .ctors.*)
  } > RAM AT > FLASH
  HarnessImageCopyEnd = .;
  .bss (NOLOAD) : ALIGN(16) {
    HarnessBssStart = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    HarnessBssEnd = .;
  } > RAM
  HarnessImageEnd = .;
  .startup 0xFFFFF000 : {
    KEEP(*(.startup))
  } > FLASH
  .resetvector 0xFFFFFFF0 : {
    KEEP(*(.resetvector))
  } > FLASH
  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame_hdr) *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr)
  }
}

ASSERT(SIZEOF(.init_array) == 0, "the harness has no static constructors")
ASSERT(HarnessImageEnd <= 0x00200000, "the harness image reaches the boot processor's stack")
ASSERT(HarnessImageFlashStart == 0xFFFE0000, "the harness's image starts its 128 KiB of flash")
ASSERT(HarnessImageFlashStart + (HarnessImageCopyEnd - HarnessImageStart) <= 0xFFFFF000,
       "the harness's image reaches the start-up code in flash")
ASSERT(SIZEOF(.resetvector) == 15, "the reset vector is the flash's last 16 bytes but one (ResetVector.cpp)")
ASSERT(SIZEOF(.startup) <= 0xFF0, "the start-up code fits below the reset vector")
