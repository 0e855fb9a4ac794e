// Small shared routines: string lengths, unaligned access, 64-bit division, IDTR, the dead loop.
#pragma once

#include <Base.h>

// Bytes before the first zero byte; there is no upper limit.
UINTN AsciiStrLen(const CHAR8 *String);

// 16-bit characters before the first zero unit among the first MaxSize, or MaxSize.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize);

UINT16 ReadUnalignedUint16(const void *Buffer);
UINT32 ReadUnalignedUint32(const void *Buffer);
UINT64 ReadUnalignedUint64(const void *Buffer);
UINT64 WriteUnalignedUint64(void *Buffer, UINT64 Value);

// Quotient of Dividend / Divisor; the remainder goes to *Remainder unless Remainder is null.
UINT64 DivU64x32Remainder(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);

// One 32-bit step of a long division, so that IA32 needs no compiler runtime for 64-bit division: the
// quotient of (Remainder:Low) / Divisor, with the new remainder left in Remainder. Remainder comes in below
// Divisor (the remainder of the step before), so the quotient fits 32 bits and DIVL cannot overflow.
inline UINT32 DivisionStep(UINT32 Low, UINT32 Divisor, UINT32 &Remainder) {
  UINT32 Quotient;
  __asm__("divl %4" : "=a"(Quotient), "=d"(Remainder) : "a"(Low), "d"(Remainder), "r"(Divisor) : "cc");
  return Quotient;
}

void ReadIdtr(IA32_DESCRIPTOR *Idtr);

// Spins on a counter in memory for ever; returns only if something outside changes the counter.
void CpuDeadLoop();
