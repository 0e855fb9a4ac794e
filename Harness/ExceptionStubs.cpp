// The exception stubs: each pushes its vector (and a 0 where the processor pushes no error code), then the
// common part saves the general registers and calls HarnessException (CpuTables.cpp) with the frame.
//
// One processor reports one fault. A fault on the processor that is reporting one is a fault inside the
// report, whose code then cannot be trusted (on a processor without CMOV, say, the report faults at its
// first number, and did so again and again): it ends the boot with one line written here, by code that
// only moves bytes to the debug console. A fault on another processor meanwhile halts that processor and
// leaves the report to finish.
//
// Their call frame information describes the interrupted code's registers as a signal frame's, so that a
// debugger stopped in HarnessException unwinds into the function that faulted, at the faulting instruction
// itself, and on through its callers. This file holds no function of the compiler's: its CFI goes to
// .eh_frame, whose CIE can say "signal frame" (.debug_frame's cannot); Harness.ld keeps that section in the
// ELF for gdb.
#include <Base.h>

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
  # HarnessFaultReporter: 0, or the initial APIC ID + 1 of the processor that reports a fault.
  movl $1, %eax
  cpuid
  shrl $24, %ebx
  incl %ebx
  xorl %eax, %eax
  lock cmpxchgl %ebx, HarnessFaultReporter
  jnz HarnessFaultWhileReporting
  movl 32(%esp), %eax
  movl %eax, HarnessReportedVector
  movl 40(%esp), %eax
  movl %eax, HarnessReportedEip
  pushl %esp
  .cfi_adjust_cfa_offset 4
  call HarnessException
  # Never reached; it puts the return address that the call pushed inside this frame's description, where
  # a debugger looks for a signal frame's own address.
  ud2
  .cfi_endproc
  .size HarnessExceptionCommon, . - HarnessExceptionCommon

  # %eax: the reporting processor's APIC ID + 1, %ebx: this one's; %esp: this fault's frame.
HarnessFaultWhileReporting:
  cmpl %eax, %ebx
  jne HarnessHaltHere
  movl $HarnessTextFaultInReport, %esi
  call HarnessConsoleText
  movl 32(%esp), %eax
  call HarnessConsoleDecimal
  movl $HarnessTextAt, %esi
  call HarnessConsoleText
  movl 40(%esp), %eax
  call HarnessConsolePlace
  movl $HarnessTextWhileReporting, %esi
  call HarnessConsoleText
  movl HarnessReportedVector, %eax
  call HarnessConsoleDecimal
  movl $HarnessTextAt, %esi
  call HarnessConsoleText
  movl HarnessReportedEip, %eax
  call HarnessConsolePlace
  movl $HarnessTextBootEnds, %esi
  call HarnessConsoleText
  movb $2, %al
  outb %al, $0xF4
HarnessHaltHere:
  cli
  hlt
  jmp HarnessHaltHere

  # Writes the text at %esi, up to its zero byte, to the debug console.
HarnessConsoleText:
  lodsb
  testb %al, %al
  jz 1f
  outb %al, $0xE9
  jmp HarnessConsoleText
1:
  ret

  # Writes %eax (below 100) in decimal.
HarnessConsoleDecimal:
  xorl %edx, %edx
  movl $10, %ecx
  divl %ecx
  testl %eax, %eax
  jz 1f
  addb $'0', %al
  outb %al, $0xE9
1:
  movb %dl, %al
  addb $'0', %al
  outb %al, $0xE9
  ret

  # Writes the address %eax as "harness 0x0010ABCD" in the harness's code, else as "0x0030ABCD".
HarnessConsolePlace:
  movl %eax, %edx
  cmpl $HarnessImageStart, %edx
  jb 1f
  cmpl $HarnessTextEnd, %edx
  jae 1f
  movl $HarnessTextHarness, %esi
  call HarnessConsoleText
1:
  movb $'0', %al
  outb %al, $0xE9
  movb $'x', %al
  outb %al, $0xE9
  movl $8, %ecx
2:
  roll $4, %edx
  movl %edx, %eax
  andl $15, %eax
  movb HarnessHexDigits(%eax), %al
  outb %al, $0xE9
  loop 2b
  ret

  .section .rodata.HarnessFaultWhileReporting, "a"
HarnessTextFaultInReport:
  .asciz "\nEXCEPTION inside the harness's fault report: vector "
HarnessTextAt:
  .asciz " at "
HarnessTextWhileReporting:
  .asciz ", while it reported vector "
HarnessTextBootEnds:
  .asciz "; the boot ends here, without a verdict\n"
HarnessTextHarness:
  .asciz "harness "
HarnessHexDigits:
  .ascii "0123456789ABCDEF"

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

extern "C" {
UINT32 HarnessFaultReporter;
UINT32 HarnessReportedVector;
UINT32 HarnessReportedEip;
}

