// The harness's first instructions, in flash. The processor leaves reset in real mode at 0xFFFFFFF0 (the
// last 16 bytes of flash) with CS based at 0xFFFF0000, so the code that switches to protected mode lies in
// the flash's top 64 KiB. It loads a flat GDT kept in flash, turns on protected mode and jumps to 32-bit
// code, which copies the harness's image (code, read-only data, data) from flash to the RAM it is linked
// for at 1 MiB, clears .bss, takes the boot processor's stack and calls HarnessMain. The harness then runs
// from RAM: its data is writable, and the application processors' start page and the exception stubs are
// where the link put them.
#include "HarnessLayout.h"

#define HARNESS_STRING(x) #x
#define HARNESS_VALUE(x) HARNESS_STRING(x)
#define HARNESS_BSP_STACK_TOP 0x00210000
#define HARNESS_REAL_MODE_CS_BASE 0xFFFF0000

static_assert(HARNESS_BSP_STACK_TOP == HarnessLayout::BspStackTop);
static_assert(HARNESS_REAL_MODE_CS_BASE == HarnessLayout::RealModeCsBase);

asm(R"(
  .section .startup, "ax"
  .code16
  .globl HarnessRealModeStart
HarnessRealModeStart:
  cli
  cld
  # Fast A20 (port 0x92, bit 1), without the reset of bit 0.
  inb $0x92, %al
  orb $0x02, %al
  andb $0xFE, %al
  outb %al, $0x92
  # Addresses in real mode are offsets from CS's base; the descriptor holds the GDT's 32-bit address.
  lgdtl %cs:(HarnessStartupGdtDescriptor - )" HARNESS_VALUE(HARNESS_REAL_MODE_CS_BASE) R"()
  movl %cr0, %eax
  orl $1, %eax
  movl %eax, %cr0
  ljmpl $0x08, $HarnessProtectedModeStart

  .code32
HarnessProtectedModeStart:
  movw $0x10, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %fs
  movw %ax, %gs
  movw %ax, %ss
  movl $)" HARNESS_VALUE(HARNESS_BSP_STACK_TOP) R"(, %esp
  movl $HarnessImageFlashStart, %esi
  movl $HarnessImageStart, %edi
  movl $HarnessImageCopyEnd, %ecx
  subl %edi, %ecx
  rep movsb
  movl $HarnessBssStart, %edi
  movl $HarnessBssEnd, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  xorl %ebp, %ebp
  call HarnessMain
1:
  cli
  hlt
  jmp 1b

  # Null, flat 32-bit code (execute/read), flat data (read/write); accessed bits set, as flash cannot take
  # the processor's write of them.
  .balign 8
HarnessStartupGdt:
  .quad 0
  .quad 0x00CF9B000000FFFF
  .quad 0x00CF93000000FFFF
HarnessStartupGdtDescriptor:
  .word HarnessStartupGdtDescriptor - HarnessStartupGdt - 1
  .long HarnessStartupGdt

  # The last 16 bytes of flash: where the processor starts. The linker cannot place a section that ends at
  # 4 GiB, so this one is 15 bytes long and the build adds the flash's last byte.
  .section .resetvector, "ax"
  .code16
  .globl HarnessResetVector
HarnessResetVector:
  jmp HarnessRealModeStart
  .org 15, 0xF4
  .code32
  .text
)");
