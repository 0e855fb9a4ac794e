// The compiler may turn structure copies and zeroing into calls to memset and memcpy; a freestanding
// image has to provide them itself.
#include <Base.h>

extern "C" void *memset(void *Destination, int Value, size_t Length) {
  volatile UINT8 *Byte = static_cast<UINT8 *>(Destination);
  while (Length-- != 0) {
    *Byte++ = static_cast<UINT8>(Value);
  }
  return Destination;
}

extern "C" void *memcpy(void *Destination, const void *Source, size_t Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  while (Length-- != 0) {
    *To++ = *From++;
  }
  return Destination;
}
