// Little-endian accesses at any alignment.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

UINT16 ReadUnalignedUint16(const void *Buffer) {
  if (!ASSERT_HOLDS(Buffer != ((void *) 0))) {
    return 0;
  }
  UINT16 Value;
  __builtin_memcpy(&Value, Buffer, sizeof(Value));
  return Value;
}

UINT32 ReadUnalignedUint32(const void *Buffer) {
  if (!ASSERT_HOLDS(Buffer != ((void *) 0))) {
    return 0;
  }
  UINT32 Value;
  __builtin_memcpy(&Value, Buffer, sizeof(Value));
  return Value;
}

UINT64 ReadUnalignedUint64(const void *Buffer) {
  if (!ASSERT_HOLDS(Buffer != ((void *) 0))) {
    return 0;
  }
  UINT64 Value;
  __builtin_memcpy(&Value, Buffer, sizeof(Value));
  return Value;
}

UINT64 WriteUnalignedUint64(void *Buffer, UINT64 Value) {
  if (ASSERT_HOLDS(Buffer != ((void *) 0))) {
    __builtin_memcpy(Buffer, &Value, sizeof(Value));
  }
  return Value;
}
