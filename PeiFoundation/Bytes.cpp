/*
 * Fills, copies and compares memory one byte at a time, so operands need no alignment and a length
 * of zero touches nothing.
 */
#include "PeiFoundationInternal.h"

namespace PeiFoundationInternal {

void FillBytes(void *Destination, UINTN Length, UINT8 Value) {
  // Volatile stops the compiler from turning the loop into a memset call.
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = Value;
  }
}

void CopyBytes(void *Destination, const void *Source, UINTN Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const volatile UINT8 *From = static_cast<const UINT8 *>(Source);
  // Bytes move in ascending order, so overlapping ranges copy correctly only when Destination lies
  // below Source.
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
}

BOOLEAN SameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  const UINT8 *A = reinterpret_cast<const UINT8 *>(First);
  const UINT8 *B = reinterpret_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (A[Index] != B[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace PeiFoundationInternal
