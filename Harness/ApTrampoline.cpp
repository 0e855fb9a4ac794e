// The application processors' start page, copied to HarnessLayout::ApTrampolineBase. A start-up IPI
// enters it at offset 0 in real mode; it loads the harness's GDT, turns on protected mode, takes the
// next free stack and calls the harness's C++ entry with the processor's 0-based number. Every address
// in it is absolute, for the page's fixed place; the data block at offset 0x200 is filled before the
// IPIs go out.
#include "ApTrampoline.h"

#define HARNESS_STRING(x) #x
#define HARNESS_VALUE(x) HARNESS_STRING(x)
#define HARNESS_TRAMPOLINE_BASE 0x7000

static_assert(HARNESS_TRAMPOLINE_BASE == HarnessLayout::ApTrampolineBase);
static_assert(ApTrampolineDataOffset == 0x200 && ApTrampolineCodeOffset32 == 0x100);

asm(R"(
  .section .rodata.HarnessApTrampoline, "a"
  .equ Base, )" HARNESS_VALUE(HARNESS_TRAMPOLINE_BASE) R"(
  .globl HarnessApTrampolineStart
  .globl HarnessApTrampolineEnd
HarnessApTrampolineStart:
  .code16
  cli
  cld
  xorw %ax, %ax
  movw %ax, %ds
  lgdtl Base + 0x200
  movl %cr0, %eax
  orl $1, %eax
  movl %eax, %cr0
  ljmpl $0x08, $(Base + 0x100)

  .org 0x100
  .code32
  movw $0x10, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movw %ax, %fs
  movw %ax, %gs
  movl $1, %eax
  lock xaddl %eax, Base + 0x214
  cmpl Base + 0x218, %eax
  jae 2f
  movl %eax, %edx
  incl %edx
  imull Base + 0x20C, %edx
  addl Base + 0x208, %edx
  movl %edx, %esp
  xorl %ebp, %ebp
  pushl %eax
  call *Base + 0x210
2:
  cli
  hlt
  jmp 2b

  .org 0x200
  .fill 32, 1, 0
HarnessApTrampolineEnd:
  .text
)");
