#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

void *CopyMem(void *DestinationBuffer, const void *SourceBuffer, UINTN Length) {
  UINTN Destination = reinterpret_cast<UINTN>(DestinationBuffer);
  UINTN Source = reinterpret_cast<UINTN>(SourceBuffer);
  // A range that would run past the top of the address space is reported and not copied. A Length of 0
  // is such a range (Length - 1 is the largest number) unless both pointers are 0, and then they are equal.
  const bool DestinationFits = ASSERT_HOLDS((Length - 1) <= (0xFFFFFFFF - (UINTN)DestinationBuffer));
  const bool SourceFits = ASSERT_HOLDS((Length - 1) <= (0xFFFFFFFF - (UINTN)SourceBuffer));
  if (!DestinationFits || !SourceFits || Destination == Source) {
    return DestinationBuffer;
  }
  if (Source < Destination && Destination <= Source + Length - 1) {
    // Overlap with the destination above the source: byte by byte from the last byte down.
    void *To = reinterpret_cast<void *>(Destination + Length - 1);
    const void *From = reinterpret_cast<const void *>(Source + Length - 1);
    __asm__ __volatile__("std\n\trep movsb\n\tcld" : "+D"(To), "+S"(From), "+c"(Length) : : "memory");
    return DestinationBuffer;
  }
  void *To = DestinationBuffer;
  const void *From = SourceBuffer;
  UINTN Words = Length / 4;
  UINTN Bytes = Length % 4;
  __asm__ __volatile__("rep movsl" : "+D"(To), "+S"(From), "+c"(Words) : : "memory");
  __asm__ __volatile__("rep movsb" : "+D"(To), "+S"(From), "+c"(Bytes) : : "memory");
  return DestinationBuffer;
}
