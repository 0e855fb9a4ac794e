// The Multiboot header and the first instructions: QEMU enters here in 32-bit protected mode with flat
// segments, interrupts off and no stack of ours. The start code takes the boot processor's stack,
// clears .bss and calls HarnessMain with the loader's magic and information block.
#include "HarnessLayout.h"
#include "Multiboot.h"

#define HARNESS_STRING(x) #x
#define HARNESS_VALUE(x) HARNESS_STRING(x)

#define HARNESS_MULTIBOOT_MAGIC 0x1BADB002
#define HARNESS_MULTIBOOT_FLAGS 0x00000003
#define HARNESS_BSP_STACK_TOP 0x00210000

static_assert(HARNESS_MULTIBOOT_MAGIC == MULTIBOOT_HEADER_MAGIC);
static_assert(HARNESS_MULTIBOOT_FLAGS == MULTIBOOT_HEADER_FLAGS);
static_assert(HARNESS_BSP_STACK_TOP == HarnessLayout::BspStackTop);

asm(R"(
  .section .multiboot, "a"
  .balign 4
  .long )" HARNESS_VALUE(HARNESS_MULTIBOOT_MAGIC) R"(
  .long )" HARNESS_VALUE(HARNESS_MULTIBOOT_FLAGS) R"(
  .long -()" HARNESS_VALUE(HARNESS_MULTIBOOT_MAGIC) " + " HARNESS_VALUE(HARNESS_MULTIBOOT_FLAGS) R"()

  .text
  .globl HarnessStart
  .type HarnessStart, @function
HarnessStart:
  cli
  cld
  movl $)" HARNESS_VALUE(HARNESS_BSP_STACK_TOP) R"(, %esp
  movl %eax, %esi
  movl %ebx, %edx
  movl $HarnessBssStart, %edi
  movl $HarnessBssEnd, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  xorl %ebp, %ebp
  pushl %edx
  pushl %esi
  call HarnessMain
1:
  cli
  hlt
  jmp 1b
)");
