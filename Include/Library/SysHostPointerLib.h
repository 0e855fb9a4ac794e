// The static pointer table: its HOB, its address in MM7, its migration after permanent memory.
#pragma once

#include <Guid/StaticPointerTable.h>
#include <Pi/PiPeiCis.h>
#include <Ppi/MpServices.h>

// Declares the constant notify descriptors and the routines that validate a static pointer table,
// read and write a 64-bit value in MM7, and locate the multiprocessor services.
extern const EFI_GUID gStaticPointerTableHobGuid;
extern const EFI_PEI_NOTIFY_DESCRIPTOR mMemoryDiscoveredNotifyList;
extern const EFI_PEI_NOTIFY_DESCRIPTOR mMpServicesNotifyList;

EFI_STATUS SysHostPointerLibConstructor();
void ValidateStaticPointerTable(STATIC_POINTER_TABLE *StaticPointerTable);
void WriteMm7(UINT64 Value);
UINT64 ReadMm7();

EFI_STATUS MemoryDiscoveredCallback(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                    void *Ppi);
EFI_STATUS MpServicesCallback(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                              void *Ppi);
void MigrateStaticPointerTable();
void SyncMm7OnAllProcessors();
void LoadMm7(void *Buffer);
EFI_STATUS LocateMpServicesPpi(EFI_PEI_MP_SERVICES_PPI **MpServices);
