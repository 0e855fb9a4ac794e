#include <gtest/gtest.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

TEST(DivU64x32Remainder, DividesSixtyFourBitsInTwoSteps) {
  UINT32 Remainder = 0;
  EXPECT_EQ(DivU64x32Remainder(0xFFFFFFFFFFFFFFFFULL, 10, &Remainder), 1844674407370955161ULL);
  EXPECT_EQ(Remainder, 5u);
  EXPECT_EQ(DivU64x32Remainder(0x123456789ULL, 16, &Remainder), 0x12345678ULL);
  EXPECT_EQ(Remainder, 9u);
  EXPECT_EQ(DivU64x32Remainder(7, 7, nullptr), 1u);
}
