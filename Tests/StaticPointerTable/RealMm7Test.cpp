// The MM7 accesses of the image, run on the host processor: one 64-bit move to or from MM7, then EMMS.
// This program links the real instructions and nothing of the simulated machine.
#include <gtest/gtest.h>

#include <PlatformOperations.h>

#include <cstdint>
#include <thread>

namespace {

// The x87 tag word as FNSTENV stores it (offset 8 of the 28-byte 32-bit environment); 0xFFFF means
// all eight registers are empty. FNSTENV masks the exceptions, so the environment is put back.
uint16_t X87TagWord() {
  uint8_t Environment[28];
  __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(Environment) : : "memory");
  return static_cast<uint16_t>(Environment[8] | (Environment[9] << 8));
}

TEST(RealMm7, ValueStoredIsTheValueLoadedAndMmxStateIsLeftEmpty) {
  const uint64_t Values[] = {0x0000000000000000ULL, 0x00000000FED0C000ULL, 0xFFFFFFFFFFFFFFFFULL,
                             0x8000000000000001ULL, 0x0123456789ABCDEFULL};
  for (uint64_t Value : Values) {
    PlatformLoadMm7(&Value);
    EXPECT_EQ(X87TagWord(), 0xFFFF) << "after the load of " << std::hex << Value;
    uint64_t ReadBack = ~Value;
    PlatformStoreMm7(&ReadBack);
    EXPECT_EQ(X87TagWord(), 0xFFFF) << "after the store of " << std::hex << Value;
    EXPECT_EQ(ReadBack, Value);
  }
}

TEST(RealMm7, TheTagWordShowsMmxStateLeftInUse) {
  // Without EMMS an MMX move leaves every register in use (no 2-bit tag reads 11, empty): the check
  // above would see a missing EMMS.
  uint64_t Value = 0x1122334455667788ULL;
  __asm__ __volatile__("movq %0, %%mm7" : : "m"(Value) : "memory");
  uint16_t InUse = X87TagWord();
  __asm__ __volatile__("emms");
  for (int Register = 0; Register < 8; ++Register) {
    EXPECT_NE((InUse >> (2 * Register)) & 3, 3) << "register " << Register << " of tag word " << std::hex << InUse;
  }
  EXPECT_EQ(X87TagWord(), 0xFFFF);
}

TEST(RealMm7, EachThreadKeepsItsOwnMm7) {
  uint64_t Mine = 0xAAAA5555AAAA5555ULL;
  PlatformLoadMm7(&Mine);
  uint64_t Other = 0;
  std::thread([&Other] {
    uint64_t Value = 0x1234;
    PlatformLoadMm7(&Value);
    PlatformStoreMm7(&Other);
  }).join();
  uint64_t ReadBack = 0;
  PlatformStoreMm7(&ReadBack);
  EXPECT_EQ(Other, 0x1234u);
  EXPECT_EQ(ReadBack, Mine);
}

}  // namespace
