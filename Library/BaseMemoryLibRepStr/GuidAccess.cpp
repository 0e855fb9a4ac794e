#include <Library/BaseMemoryLib.h>

// A GUID is compared and copied at any alignment, as its two 64-bit halves would be on IA32: four 32-bit
// words. The words are read here directly, not through ReadUnalignedUint64 and WriteUnalignedUint64: their
// null checks cannot fail for the GUIDs of this module (its constants and the names inside HOBs that it has
// found or created), and the image then carries neither the accessors nor their reports.
namespace {
constexpr UINTN GuidWords = sizeof(EFI_GUID) / sizeof(UINT32);

UINT32 WordOf(const EFI_GUID *Guid, UINTN Index) {
  UINT32 Value;
  __builtin_memcpy(&Value, reinterpret_cast<const UINT8 *>(Guid) + Index * sizeof(UINT32), sizeof(Value));
  return Value;
}
}  // namespace

BOOLEAN IsSameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  for (UINTN Index = 0; Index < GuidWords; ++Index) {
    if (WordOf(First, Index) != WordOf(Second, Index)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_GUID *CopyGuidValue(EFI_GUID *Destination, const EFI_GUID *Source) {
  for (UINTN Index = 0; Index < GuidWords; ++Index) {
    UINT32 Value = WordOf(Source, Index);
    __builtin_memcpy(reinterpret_cast<UINT8 *>(Destination) + Index * sizeof(UINT32), &Value, sizeof(Value));
  }
  return Destination;
}
