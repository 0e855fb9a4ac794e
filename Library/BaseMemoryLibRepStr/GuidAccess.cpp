#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

// A GUID is two 64-bit halves, each read and written at any alignment.
BOOLEAN IsSameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  const UINT8 *FirstBytes = reinterpret_cast<const UINT8 *>(First);
  const UINT8 *SecondBytes = reinterpret_cast<const UINT8 *>(Second);
  for (UINTN Half = 0; Half < sizeof(EFI_GUID); Half += sizeof(UINT64)) {
    if (ReadUnalignedUint64(FirstBytes + Half) != ReadUnalignedUint64(SecondBytes + Half)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_GUID *CopyGuidValue(EFI_GUID *Destination, const EFI_GUID *Source) {
  UINT8 *To = reinterpret_cast<UINT8 *>(Destination);
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Source);
  for (UINTN Half = 0; Half < sizeof(EFI_GUID); Half += sizeof(UINT64)) {
    WriteUnalignedUint64(To + Half, ReadUnalignedUint64(From + Half));
  }
  return Destination;
}
