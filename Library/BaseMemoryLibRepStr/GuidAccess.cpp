#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

BOOLEAN IsSameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  const UINT8 *FirstBytes = reinterpret_cast<const UINT8 *>(First);
  const UINT8 *SecondBytes = reinterpret_cast<const UINT8 *>(Second);
  UINT64 FirstLow = ReadUnalignedUint64(FirstBytes);
  UINT64 SecondLow = ReadUnalignedUint64(SecondBytes);
  UINT64 FirstHigh = ReadUnalignedUint64(FirstBytes + 8);
  UINT64 SecondHigh = ReadUnalignedUint64(SecondBytes + 8);
  return FirstLow == SecondLow && FirstHigh == SecondHigh;
}

EFI_GUID *CopyGuidValue(EFI_GUID *Destination, const EFI_GUID *Source) {
  UINT8 *To = reinterpret_cast<UINT8 *>(Destination);
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Source);
  WriteUnalignedUint64(To, ReadUnalignedUint64(From));
  WriteUnalignedUint64(To + 8, ReadUnalignedUint64(From + 8));
  return Destination;
}
