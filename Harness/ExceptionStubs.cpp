// The exception stubs: each pushes its vector (and a 0 where the processor pushes no error code), then the
// common part saves the general registers and calls HarnessException (CpuTables.cpp) with the frame.
//
// Their call frame information describes the interrupted code's registers as a signal frame's, so that a
// debugger stopped in HarnessException unwinds into the function that faulted, at the faulting instruction
// itself, and on through its callers. This file holds no function of the compiler's: its CFI goes to
// .eh_frame, whose CIE can say "signal frame" (.debug_frame's cannot); Harness.ld keeps that section in the
// ELF for gdb.
asm(R"(
  .macro HARNESS_STUB vector, haserror
  .text
HarnessExceptionStub\vector:
  .if \haserror == 0
  pushl $0
  .endif
  pushl $\vector
  jmp HarnessExceptionCommon
  .section .rodata.HarnessExceptionStubs, "a"
  .long HarnessExceptionStub\vector
  .endm

  .text
  .type HarnessExceptionCommon, @function
HarnessExceptionCommon:
  .cfi_startproc simple
  .cfi_signal_frame
  .cfi_def_cfa %esp, 20
  .cfi_offset 8, -12
  .cfi_offset 9, -4
  pushal
  .cfi_adjust_cfa_offset 32
  .cfi_offset %eax, -24
  .cfi_offset %ecx, -28
  .cfi_offset %edx, -32
  .cfi_offset %ebx, -36
  .cfi_offset %ebp, -44
  .cfi_offset %esi, -48
  .cfi_offset %edi, -52
  movl $0x10, %eax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  pushl %esp
  .cfi_adjust_cfa_offset 4
  call HarnessException
  # Never reached; it puts the return address that the call pushed inside this frame's description, where
  # a debugger looks for a signal frame's own address.
  ud2
  .cfi_endproc
  .size HarnessExceptionCommon, . - HarnessExceptionCommon

  .section .rodata.HarnessExceptionStubs, "a"
  .balign 4
  .globl HarnessExceptionStubs
HarnessExceptionStubs:
  HARNESS_STUB 0, 0
  HARNESS_STUB 1, 0
  HARNESS_STUB 2, 0
  HARNESS_STUB 3, 0
  HARNESS_STUB 4, 0
  HARNESS_STUB 5, 0
  HARNESS_STUB 6, 0
  HARNESS_STUB 7, 0
  HARNESS_STUB 8, 1
  HARNESS_STUB 9, 0
  HARNESS_STUB 10, 1
  HARNESS_STUB 11, 1
  HARNESS_STUB 12, 1
  HARNESS_STUB 13, 1
  HARNESS_STUB 14, 1
  HARNESS_STUB 15, 0
  HARNESS_STUB 16, 0
  HARNESS_STUB 17, 1
  HARNESS_STUB 18, 0
  HARNESS_STUB 19, 0
  HARNESS_STUB 20, 0
  HARNESS_STUB 21, 1
  HARNESS_STUB 22, 0
  HARNESS_STUB 23, 0
  HARNESS_STUB 24, 0
  HARNESS_STUB 25, 0
  HARNESS_STUB 26, 0
  HARNESS_STUB 27, 0
  HARNESS_STUB 28, 0
  HARNESS_STUB 29, 1
  HARNESS_STUB 30, 1
  HARNESS_STUB 31, 0
  .text
)");

