// Memory primitives and GUID comparison.
#pragma once

#include <Base.h>

void *ZeroMem(void *Buffer, UINTN Length);

// The stores of ZeroMem alone, Length / 4 four-byte stores and then the remaining bytes, without its two
// checks: for a buffer that its caller knows to be valid, whose checks could not fail (the module's own
// clearing of a static parameter block and of a table that the PEI Foundation has just created).
void ZeroMemStores(void *Buffer, UINTN Length);
void *CopyMem(void *DestinationBuffer, const void *SourceBuffer, UINTN Length);

// GUIDs are compared and copied as their 16 bytes, at any address.
BOOLEAN IsSameGuid(const EFI_GUID *First, const EFI_GUID *Second);
EFI_GUID *CopyGuidValue(EFI_GUID *Destination, const EFI_GUID *Source);
