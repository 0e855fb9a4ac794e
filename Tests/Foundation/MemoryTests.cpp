// ZeroMem, CopyMem and the GUID helpers, observed through the bytes around the buffers they are given.
#include <gtest/gtest.h>

#include <Library/BaseMemoryLib.h>

#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Fills buffers with known bytes, runs one routine and then compares every byte, inside and
// outside the range it was given. Pattern supplies 1, 2, 3 and so on, so that a byte copied from
// the wrong place shows up; its values repeat after 256 bytes, and the sizes used here stay below
// that. The GUID test uses a fixed value and alters single bytes of the copy instead.
std::vector<UINT8> Pattern(UINTN Size) {
  std::vector<UINT8> Bytes(Size);
  std::iota(Bytes.begin(), Bytes.end(), static_cast<UINT8>(1));
  return Bytes;
}

// ZeroMem, and ZeroMemStores alone, which is what the entry and the table's creation clear with.
TEST(ZeroMem, ClearsExactlyLengthBytesAtAnyAlignment) {
  const std::vector<std::pair<const char *, void (*)(void *, UINTN)>> Clearers = {
      {"ZeroMem", [](void *Buffer, UINTN Length) { EXPECT_EQ(ZeroMem(Buffer, Length), Buffer); }},
      {"ZeroMemStores", ZeroMemStores},
  };
  for (const auto &[Name, Clear] : Clearers) {
    for (UINTN Offset = 0; Offset < 4; ++Offset) {
      for (UINTN Length : {0u, 1u, 3u, 4u, 5u, 88u, 320u, 321u}) {
        std::vector<UINT8> Bytes(Length + 16, 0xA5);
        UINT8 *Start = Bytes.data() + 4 + Offset;
        Clear(Start, Length);
        for (UINTN Index = 0; Index < Bytes.size(); ++Index) {
          bool Inside = Bytes.data() + Index >= Start && Bytes.data() + Index < Start + Length;
          ASSERT_EQ(Bytes[Index], Inside ? 0 : 0xA5)
              << Name << " offset " << Offset << " length " << Length << " byte " << Index;
        }
      }
    }
  }
}

TEST(CopyMem, CopiesForwardAtAnyAlignment) {
  for (UINTN Offset = 0; Offset < 4; ++Offset) {
    for (UINTN Length : {1u, 2u, 4u, 7u, 88u, 89u}) {
      std::vector<UINT8> Source = Pattern(Length + 8);
      std::vector<UINT8> Destination(Length + 8, 0xEE);
      // The source starts at 1 while the destination offset runs from 0 to 3, so the two are
      // aligned alike in one round and differently in the others.
      EXPECT_EQ(CopyMem(Destination.data() + Offset, Source.data() + 1, Length), Destination.data() + Offset);
      for (UINTN Index = 0; Index < Destination.size(); ++Index) {
        bool Inside = Index >= Offset && Index < Offset + Length;
        ASSERT_EQ(Destination[Index], Inside ? Source[1 + Index - Offset] : 0xEE) << Length << "/" << Index;
      }
    }
  }
}

// Both offsets count from the start of the same 64-byte buffer, and offset plus length must stay
// within it.
struct OverlapCase {
  UINTN SourceOffset;
  UINTN DestinationOffset;
  UINTN Length;
};

TEST(CopyMem, OverlappingRangesEndAsIfCopiedThroughATemporary) {
  const OverlapCase Cases[] = {
      {0, 1, 10},   // destination just above the source: copied backward
      {0, 9, 10},   // destination at the source's last byte
      {0, 3, 40},
      {5, 0, 20},   // destination below the source: forward is safe
      {1, 0, 10},
      {4, 4, 12},   // the same range: nothing to do
      {0, 10, 10},  // adjacent, no overlap
  };
  for (const OverlapCase &Case : Cases) {
    std::vector<UINT8> Bytes = Pattern(64);
    std::vector<UINT8> Expected = Bytes;
    // Taken out before CopyMem runs, so Expected is the result of a copy through a temporary. For
    // {0, 1, 10} it begins 1, 1, 2, 3; a plain forward byte copy would repeat the 1 eleven times.
    std::vector<UINT8> Moved(Bytes.begin() + Case.SourceOffset, Bytes.begin() + Case.SourceOffset + Case.Length);
    std::copy(Moved.begin(), Moved.end(), Expected.begin() + Case.DestinationOffset);
    CopyMem(Bytes.data() + Case.DestinationOffset, Bytes.data() + Case.SourceOffset, Case.Length);
    EXPECT_EQ(Bytes, Expected) << Case.SourceOffset << "->" << Case.DestinationOffset << " x" << Case.Length;
  }
}

TEST(Guid, ComparesAndCopiesAtOddAddresses) {
  const EFI_GUID Wanted = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};
  for (UINTN Offset : {0u, 1u, 3u, 4u, 7u}) {
    alignas(8) UINT8 Storage[40] = {};
    auto *Copy = reinterpret_cast<EFI_GUID *>(Storage + Offset);
    EXPECT_EQ(CopyGuidValue(Copy, &Wanted), Copy);
    EXPECT_EQ(std::memcmp(Storage + Offset, &Wanted, sizeof Wanted), 0);
    EXPECT_EQ(Storage[Offset + 16], 0) << "nothing past the GUID is written";
    EXPECT_TRUE(IsSameGuid(Copy, &Wanted));
    // A comparison that stopped short of 16 bytes would miss this change.
    Storage[Offset + 15] ^= 1;  // the last byte differs
    EXPECT_FALSE(IsSameGuid(Copy, &Wanted));
    // Restored first, so that the next comparison fails because of the first byte alone.
    Storage[Offset + 15] ^= 1;
    Storage[Offset] ^= 0x80;  // the first byte differs
    EXPECT_FALSE(IsSameGuid(&Wanted, Copy));
  }
}

}  // namespace
