#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize) {
  ASSERT(((UINTN)String & 0x00000001) == 0);
  if (String == nullptr) {
    return 0;
  }
  // The string may lie at an odd address, so each unit is assembled from its two bytes.
  const UINT8 *Unit = reinterpret_cast<const UINT8 *>(String);
  UINTN Length = 0;
  while (Length < MaxSize && (Unit[0] | Unit[1]) != 0) {
    ++Length;
    Unit += sizeof(CHAR16);
  }
  return Length;
}
