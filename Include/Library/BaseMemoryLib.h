// Memory primitives and GUID comparison.
#pragma once

#include <Base.h>

void *ZeroMem(void *Buffer, UINTN Length);
void *CopyMem(void *DestinationBuffer, const void *SourceBuffer, UINTN Length);

// GUIDs are compared and copied as two unaligned 64-bit halves, at any address.
BOOLEAN IsSameGuid(const EFI_GUID *First, const EFI_GUID *Second);
EFI_GUID *CopyGuidValue(EFI_GUID *Destination, const EFI_GUID *Source);
