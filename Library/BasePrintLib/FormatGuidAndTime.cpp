// The converters of %g and %t: texts written into the scratch buffer by the engine itself with fixed
// formats.
#include "FormatInternal.h"

namespace {
const CHAR8 mGuidFormat[] = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
const CHAR8 mTimeFormat[] = "%02d/%02d/%04d  %02d:%02d";
const CHAR8 mNullGuid[] = "<null guid>";
const CHAR8 mNullTime[] = "<null time>";

}  // namespace

// Guid may lie at any address: its first three fields are read byte by byte, little-endian.
MODULE_REGISTER_ARGUMENTS const UINT8 *GuidText(const UINT8 *Guid, CHAR8 *Scratch) {
  if (Guid == nullptr) {
    return reinterpret_cast<const UINT8 *>(mNullGuid);
  }
  // The argument area that FormatTextWithFlags would receive, built here and handed to the engine as the
  // argument list: on IA32 a va_list is the address of the first argument, each widened to 32 bits.
  UINT32 Arguments[11];
  Arguments[0] = Guid[0] | Guid[1] << 8 | Guid[2] << 16 | static_cast<UINT32>(Guid[3]) << 24;
  Arguments[1] = static_cast<UINT32>(Guid[4] | Guid[5] << 8);
  Arguments[2] = static_cast<UINT32>(Guid[6] | Guid[7] << 8);
  for (UINTN Index = 0; Index < 8; Index++) {
    Arguments[3 + Index] = Guid[8 + Index];
  }
  FormatToBuffer(Scratch, FORMAT_SCRATCH_SIZE, 0, mGuidFormat, reinterpret_cast<va_list>(Arguments));
  return reinterpret_cast<const UINT8 *>(Scratch);
}

// Time points at an EFI_TIME record: Year (16-bit) at 0, Month, Day, Hour and Minute bytes at 2 to 5.
MODULE_REGISTER_ARGUMENTS const UINT8 *TimeText(const UINT8 *Time, CHAR8 *Scratch) {
  if (Time == nullptr) {
    return reinterpret_cast<const UINT8 *>(mNullTime);
  }
  FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, mTimeFormat, static_cast<UINT32>(Time[2]),
                      static_cast<UINT32>(Time[3]), static_cast<UINT32>(Time[0] | Time[1] << 8),
                      static_cast<UINT32>(Time[4]), static_cast<UINT32>(Time[5]));
  return reinterpret_cast<const UINT8 *>(Scratch);
}
