#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

void *ZeroMem(void *Buffer, UINTN Length) {
  // A buffer that is null or would run past the top of the address space is reported and left alone.
  const bool NotNull = ASSERT_HOLDS(Buffer != ((void *) 0));
  const bool Fits = ASSERT_HOLDS(Length <= (0xFFFFFFFF - (UINTN)Buffer + 1));
  if (!NotNull || !Fits) {
    return Buffer;
  }
  ZeroMemStores(Buffer, Length);
  return Buffer;
}

void ZeroMemStores(void *Buffer, UINTN Length) {
  UINTN Words = Length / 4;
  UINTN Bytes = Length % 4;
  __asm__ __volatile__("rep stosl" : "+D"(Buffer), "+c"(Words) : "a"(0) : "memory");
  __asm__ __volatile__("rep stosb" : "+D"(Buffer), "+c"(Bytes) : "a"(0) : "memory");
}
