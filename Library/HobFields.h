// The fields of a HOB, and of the data behind its header, read at any address: a HOB list need not be
// aligned, so they are read as bytes, never through the structures. Shared by the HOB library and the
// static pointer table.
#pragma once

#include <Base.h>
#include <Pi/PiHob.h>

// The T at Offset bytes from Base.
template <typename T>
T ReadField(const void *Base, UINTN Offset) {
  T Value;
  __builtin_memcpy(&Value, static_cast<const UINT8 *>(Base) + Offset, sizeof(Value));
  return Value;
}

inline UINT16 HobTypeOf(const void *Hob) { return ReadField<UINT16>(Hob, offsetof(EFI_HOB_GENERIC_HEADER, HobType)); }

inline UINT16 HobLengthOf(const void *Hob) {
  return ReadField<UINT16>(Hob, offsetof(EFI_HOB_GENERIC_HEADER, HobLength));
}

// The name of a GUID extension HOB (read with the GUID functions, which take any alignment).
inline const EFI_GUID *NameOf(const void *Hob) {
  return reinterpret_cast<const EFI_GUID *>(static_cast<const UINT8 *>(Hob) + offsetof(EFI_HOB_GUID_TYPE, Name));
}
