// The memory routines the compiler may call for structure copies and zeroing.
#include <ByteAccess.h>

extern "C" {

void *memset(void *Destination, int Value, size_t Length) {
  ByteAccess::Fill(Destination, Length, static_cast<UINT8>(Value));
  return Destination;
}

void *memcpy(void *Destination, const void *Source, size_t Length) {
  ByteAccess::Copy(Destination, Source, Length);
  return Destination;
}

// A destination below the source is copied upward, otherwise downward, so overlapping bytes are
// read before they are overwritten. With To two bytes above From and Length 4, the order is
// offsets 3, 2, 1, 0. The volatile accesses keep the compiler from turning these loops back into a
// call to memmove itself.
void *memmove(void *Destination, const void *Source, size_t Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const volatile UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To < From) {
    for (size_t Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (size_t Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

// Bytes compare as unsigned, so 0x80 ranks above 0x7F.
int memcmp(const void *First, const void *Second, size_t Length) {
  const UINT8 *A = static_cast<const UINT8 *>(First);
  const UINT8 *B = static_cast<const UINT8 *>(Second);
  for (size_t Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return A[Index] < B[Index] ? -1 : 1;
    }
  }
  return 0;
}

}  // extern "C"
