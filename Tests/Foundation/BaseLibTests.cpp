// The small shared routines: 64-bit division, string lengths and unaligned access.
#include <gtest/gtest.h>

#include <Library/BaseLib.h>

#include "GuardedMemory.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares the shared routines with results worked out by hand, choosing inputs at the edges:
// quotients wider than 32 bits, bounds equal to the string length, and odd addresses. The division
// test runs a table of these records, while the other tests build their data in place. Fill values
// around the data reveal a read or write that strays.
struct DivisionCase {
  UINT64 Dividend;
  UINT32 Divisor;
  UINT64 Quotient;
  UINT32 Remainder;
};

TEST(DivU64x32Remainder, DividesTheHighHalfFirstThenTheRest) {
  // The pairs with divisor 0xFFFFFFFF carry between the halves: 2^32 is 1 * 0xFFFFFFFF + 1, and
  // 0xFFFFFFFF00000000 divides exactly to 2^32, which no longer fits in 32 bits.
  const DivisionCase Cases[] = {
      {0, 10, 0, 0},
      {9, 10, 0, 9},
      {0xFFFFFFFFFFFFFFFFULL, 10, 1844674407370955161ULL, 5},
      {0xFFFFFFFFFFFFFFFFULL, 16, 0x0FFFFFFFFFFFFFFFULL, 15},
      {0x123456789ULL, 16, 0x12345678ULL, 9},
      {0x100000000ULL, 0xFFFFFFFF, 1, 1},
      {0xFFFFFFFF00000000ULL, 0xFFFFFFFF, 0x100000000ULL, 0},
      {0x8000000000000000ULL, 3, 0x2AAAAAAAAAAAAAAAULL, 2},
  };
  for (const DivisionCase &Case : Cases) {
    // Starts at a value that no case expects, so a remainder that is not stored fails even where 0
    // is due.
    UINT32 Remainder = 0xDEADBEEF;
    EXPECT_EQ(DivU64x32Remainder(Case.Dividend, Case.Divisor, &Remainder), Case.Quotient) << Case.Dividend;
    EXPECT_EQ(Remainder, Case.Remainder) << Case.Dividend;
  }
  // The remainder pointer is optional.
  EXPECT_EQ(DivU64x32Remainder(7, 7, nullptr), 1u);
}

TEST(AsciiStrLen, CountsTheBytesBeforeTheFirstZero) {
  EXPECT_EQ(AsciiStrLen(""), 0u);
  EXPECT_EQ(AsciiStrLen("Corvale"), 7u);
  EXPECT_EQ(AsciiStrLen("ab\0cd"), 2u);
  std::string Long(100000, 'x');
  EXPECT_EQ(AsciiStrLen(Long.c_str()), 100000u);
}

TEST(StrnLenS, CountsSixteenBitUnitsWithinTheBound) {
  const CHAR16 Wide[] = {'w', 'i', 'd', 'e', 0, 'x'};
  EXPECT_EQ(StrnLenS(Wide, 100), 4u);
  // Here the bound equals the length, so a result of 4 does not tell whether a terminator follows;
  // with a bound of 2 the count stops early.
  EXPECT_EQ(StrnLenS(Wide, 4), 4u);
  EXPECT_EQ(StrnLenS(Wide, 2), 2u);
  EXPECT_EQ(StrnLenS(Wide, 0), 0u);
  EXPECT_EQ(StrnLenS(nullptr, 10), 0u);
  // A unit whose low byte is zero is not the end.
  const CHAR16 HighOnly[] = {0x0100, 0x4100, 0};
  EXPECT_EQ(StrnLenS(HighOnly, 10), 2u);
}

TEST(StrnLenS, NeverReadsBeyondMaxSizeUnits) {
  // Eight units without a terminator end at an inaccessible page: one read too many would fault.
  const CHAR16 Units[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  GuardedMemory Memory(sizeof Units);
  EXPECT_EQ(StrnLenS(Memory.Place(Units, 8), 8), 8u);
}

TEST(StrnLenS, MeasuresAStringAtAnOddAddress) {
  // The array is aligned to 4, so Bytes + 1 is odd. From there the units are 'a', 'b' and 0.
  alignas(4) UINT8 Bytes[9] = {0xEE, 'a', 0, 'b', 0, 0, 0, 0xEE, 0xEE};
  EXPECT_EQ(StrnLenS(reinterpret_cast<const CHAR16 *>(Bytes + 1), 10), 2u);
}

TEST(Unaligned, ReadsAndWritesLittleEndianAtEveryAlignment) {
  for (UINTN Offset = 0; Offset < 8; ++Offset) {
    alignas(8) UINT8 Bytes[24] = {};
    for (UINTN Index = 0; Index < 8; ++Index) {
      // Gives the bytes 0x11, 0x22 up to 0x88, so each position can be recognised in the value
      // read back.
      Bytes[Offset + Index] = static_cast<UINT8>(0x11 * (Index + 1));
    }
    EXPECT_EQ(ReadUnalignedUint16(Bytes + Offset), 0x2211u);
    EXPECT_EQ(ReadUnalignedUint32(Bytes + Offset), 0x44332211u);
    EXPECT_EQ(ReadUnalignedUint64(Bytes + Offset), 0x8877665544332211ULL);

    alignas(8) UINT8 Target[24];
    std::memset(Target, 0xCC, sizeof Target);
    EXPECT_EQ(WriteUnalignedUint64(Target + Offset, 0x0102030405060708ULL), 0x0102030405060708ULL);
    for (UINTN Index = 0; Index < sizeof Target; ++Index) {
      UINT8 Expected = 0xCC;
      if (Index >= Offset && Index < Offset + 8) {
        // The lowest address holds the least significant byte, 8, and the values fall to 1 at
        // Offset + 7.
        Expected = static_cast<UINT8>(8 - (Index - Offset));
      }
      EXPECT_EQ(Target[Index], Expected) << "offset " << Offset << " byte " << Index;
    }
  }
}

}  // namespace
