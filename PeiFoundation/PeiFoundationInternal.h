// Shared between the files of the PEI Foundation; not for its users.
#pragma once

#include <ByteAccess.h>

#include "PeiFoundation.h"

static_assert(__is_standard_layout(PEI_SERVICES_BLOCK));
static_assert(offsetof(PEI_SERVICES_BLOCK, ServicesPointer) == 0);

namespace PeiFoundationInternal {

// The foundation that owns a services pointer handed out by PeiFoundationServices.
inline PEI_FOUNDATION *FoundationOf(PEI_SERVICES_POINTER PeiServices) {
  // ServicesPointer is the first member of the standard-layout PEI_SERVICES_BLOCK.
  return reinterpret_cast<const PEI_SERVICES_BLOCK *>(PeiServices)->Foundation;
}

// Sets up a services block at Block for Foundation.
void FillServicesBlock(PEI_SERVICES_BLOCK *Block, PEI_FOUNDATION *Foundation);

// The foundation also runs on bare metal, without memset and memcpy.
inline void FillBytes(void *Destination, UINTN Length, UINT8 Value) { ByteAccess::Fill(Destination, Length, Value); }
inline void CopyBytes(void *Destination, const void *Source, UINTN Length) {
  ByteAccess::Copy(Destination, Source, Length);
}
inline BOOLEAN SameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  return ByteAccess::Same(First, Second, sizeof(EFI_GUID)) ? TRUE : FALSE;
}

// The services of the table.
EFI_STATUS InstallPpi(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList);
EFI_STATUS ReInstallPpi(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                        const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
EFI_STATUS LocatePpi(PEI_SERVICES_POINTER PeiServices, const EFI_GUID *Guid, UINTN Instance,
                     EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, void **Ppi);
EFI_STATUS NotifyPpi(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
EFI_STATUS GetHobList(PEI_SERVICES_POINTER PeiServices, void **HobList);
EFI_STATUS CreateHob(PEI_SERVICES_POINTER PeiServices, UINT16 Type, UINT16 Length, void **Hob);
EFI_STATUS RegisterForShadow(EFI_PEI_FILE_HANDLE FileHandle);
EFI_STATUS Unsupported();

// Calls the dispatch notifications for the PPIs installed since the dispatch began.
void RunDispatchNotifications(PEI_FOUNDATION *Foundation);

// Writes a fresh PHIT and end-of-list HOB into Memory.
void CreateHobList(PEI_FOUNDATION *Foundation, void *Memory, UINTN MemorySize);

}  // namespace PeiFoundationInternal
