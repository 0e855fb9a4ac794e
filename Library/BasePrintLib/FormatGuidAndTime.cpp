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
const UINT8 *GuidText(const UINT8 *Guid, CHAR8 *Scratch) {
  if (Guid == nullptr) {
    return reinterpret_cast<const UINT8 *>(mNullGuid);
  }
  FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, mGuidFormat,
                      Guid[0] | Guid[1] << 8 | Guid[2] << 16 | static_cast<UINT32>(Guid[3]) << 24,
                      static_cast<UINT32>(Guid[4] | Guid[5] << 8), static_cast<UINT32>(Guid[6] | Guid[7] << 8),
                      static_cast<UINT32>(Guid[8]), static_cast<UINT32>(Guid[9]), static_cast<UINT32>(Guid[10]),
                      static_cast<UINT32>(Guid[11]), static_cast<UINT32>(Guid[12]), static_cast<UINT32>(Guid[13]),
                      static_cast<UINT32>(Guid[14]), static_cast<UINT32>(Guid[15]));
  return reinterpret_cast<const UINT8 *>(Scratch);
}

// Time points at an EFI_TIME record: Year (16-bit) at 0, Month, Day, Hour and Minute bytes at 2 to 5.
const UINT8 *TimeText(const UINT8 *Time, CHAR8 *Scratch) {
  if (Time == nullptr) {
    return reinterpret_cast<const UINT8 *>(mNullTime);
  }
  FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, mTimeFormat, static_cast<UINT32>(Time[2]),
                      static_cast<UINT32>(Time[3]), static_cast<UINT32>(Time[0] | Time[1] << 8),
                      static_cast<UINT32>(Time[4]), static_cast<UINT32>(Time[5]));
  return reinterpret_cast<const UINT8 *>(Scratch);
}
