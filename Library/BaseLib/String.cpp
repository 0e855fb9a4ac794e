#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

UINTN AsciiStrLen(const CHAR8 *String) {
  if (!ASSERT_HOLDS(String != ((void *) 0))) {
    return 0;
  }
  UINTN Length = 0;
  while (String[Length] != '\0') {
    ++Length;
  }
  return Length;
}
