#include <PlatformOperations.h>

UINT32 PlatformPhysicalRead32(UINT32 Address) {
  return *reinterpret_cast<volatile const UINT32 *>(static_cast<UINTN>(Address));
}
