// Byte helpers for the code that runs without a C library (the PEI Foundation, the boot harness) and for
// the tools that read the same layouts: fills, copies and comparisons that the compiler may not turn into
// library calls, and little-endian fields read and written at any alignment.
#pragma once

#include <Base.h>

namespace ByteAccess {

inline void Fill(void *Destination, UINTN Length, UINT8 Value) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = Value;
  }
}

inline void Copy(void *Destination, const void *Source, UINTN Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const volatile UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
}

inline bool Same(const void *First, const void *Second, UINTN Length) {
  const volatile UINT8 *A = static_cast<const UINT8 *>(First);
  const volatile UINT8 *B = static_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return false;
    }
  }
  return true;
}

// Whether every one of the Length bytes at Memory is Value.
inline bool All(const void *Memory, UINTN Length, UINT8 Value) {
  const volatile UINT8 *Byte = static_cast<const UINT8 *>(Memory);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Byte[Index] != Value) {
      return false;
    }
  }
  return true;
}

// A structure or number as it lies at At, at any alignment.
template <typename T>
T Read(const void *At) {
  T Value;
  Copy(&Value, At, sizeof(T));
  return Value;
}

inline UINT16 Read16(const void *At) {
  const UINT8 *Byte = static_cast<const UINT8 *>(At);
  return static_cast<UINT16>(Byte[0] | Byte[1] << 8);
}

inline UINT32 Read32(const void *At) {
  const UINT8 *Byte = static_cast<const UINT8 *>(At);
  return static_cast<UINT32>(Read16(Byte)) | static_cast<UINT32>(Read16(Byte + 2)) << 16;
}

inline void Write16(void *At, UINT16 Value) {
  UINT8 *Byte = static_cast<UINT8 *>(At);
  Byte[0] = static_cast<UINT8>(Value);
  Byte[1] = static_cast<UINT8>(Value >> 8);
}

inline void Write32(void *At, UINT32 Value) {
  UINT8 *Byte = static_cast<UINT8 *>(At);
  Write16(Byte, static_cast<UINT16>(Value));
  Write16(Byte + 2, static_cast<UINT16>(Value >> 16));
}

}  // namespace ByteAccess
