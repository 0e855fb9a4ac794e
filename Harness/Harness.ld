/* The harness as QEMU's Multiboot loader places it: one image at 1 MiB, the Multiboot header first. */
ENTRY(HarnessStart)

SECTIONS
{
  . = 0x00100000;
  .text : {
    KEEP(*(.multiboot))
    *(.text .text.*)
  }
  .rodata : ALIGN(16) {
    *(.rodata .rodata.*)
  }
  .data : ALIGN(16) {
    *(.data .data.*)
  }
  .init_array : {
    *(.init_array .init_array.* .ctors .ctors.*)
  }
  .bss : ALIGN(16) {
    HarnessBssStart = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    HarnessBssEnd = .;
  }
  HarnessImageEnd = .;
  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr)
  }
}

ASSERT(SIZEOF(.init_array) == 0, "the harness has no static constructors")
ASSERT(HarnessImageEnd <= 0x00200000, "the harness image reaches the boot processor's stack")
