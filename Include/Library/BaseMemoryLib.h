// Memory primitives and GUID comparison.
#pragma once

#include <Base.h>

MODULE_REGISTER_ARGUMENTS void *ZeroMem(void *Buffer, UINTN Length);

// The stores of ZeroMem alone, Length / 4 four-byte stores and then the remaining bytes, without its two
// checks: for a buffer that its caller knows to be valid, whose checks could not fail (the module's own
// clearing of a static parameter block and of a table that the PEI Foundation has just created).
MODULE_REGISTER_ARGUMENTS void ZeroMemStores(void *Buffer, UINTN Length);
MODULE_REGISTER_ARGUMENTS void *CopyMem(void *DestinationBuffer, const void *SourceBuffer, UINTN Length);

// GUIDs are compared and copied as their 16 bytes, at any address.
MODULE_REGISTER_ARGUMENTS BOOLEAN IsSameGuid(const EFI_GUID *First, const EFI_GUID *Second);
MODULE_REGISTER_ARGUMENTS EFI_GUID *CopyGuidValue(EFI_GUID *Destination, const EFI_GUID *Source);
