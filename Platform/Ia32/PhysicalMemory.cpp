/*
 * Reads physical memory through plain pointers, which relies on the identity mapping; volatile
 * keeps the compiler from dropping or merging reads.
 */
#include <PlatformOperations.h>

UINT32 PlatformPhysicalRead32(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT32 *>(static_cast<UINTN>(Address));
}

UINT8 PlatformPhysicalRead8(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT8 *>(static_cast<UINTN>(Address));
}

UINT16 PlatformPhysicalRead16(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT16 *>(static_cast<UINTN>(Address));
}
