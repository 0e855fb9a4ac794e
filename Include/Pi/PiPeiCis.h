// The PEI services table, PPI and notify descriptors of UEFI Platform Initialization (PI), IA32. Valid C and
// C++.
#ifndef CORVALE_PI_PEI_CIS_H
#define CORVALE_PI_PEI_CIS_H

#include <BaseTypes.h>

#define EFI_PEI_PPI_DESCRIPTOR_PIC ((UINTN)0x00000001)
#define EFI_PEI_PPI_DESCRIPTOR_PPI ((UINTN)0x00000010)
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK ((UINTN)0x00000020)
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH ((UINTN)0x00000040)
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES ((UINTN)0x00000060)
#define EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST ((UINTN)0x80000000)

typedef struct EFI_PEI_SERVICES EFI_PEI_SERVICES;
typedef struct EFI_PEI_NOTIFY_DESCRIPTOR EFI_PEI_NOTIFY_DESCRIPTOR;

typedef void *EFI_PEI_FILE_HANDLE;

typedef EFI_STATUS (*EFI_PEIM_ENTRY_POINT2)(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);
typedef EFI_STATUS (*EFI_PEIM_NOTIFY_ENTRY_POINT)(EFI_PEI_SERVICES **PeiServices,
                                                  EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, void *Ppi);

typedef struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  void *Ppi;
} EFI_PEI_PPI_DESCRIPTOR;
LAYOUT_CHECK(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);
LAYOUT_CHECK(offsetof(EFI_PEI_PPI_DESCRIPTOR, Guid) == 4);
LAYOUT_CHECK(offsetof(EFI_PEI_PPI_DESCRIPTOR, Ppi) == 8);

struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  // Sits at the same offset as Ppi in a PPI descriptor, so Flags must tell whether the third word
  // is code to call or an interface.
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};
LAYOUT_CHECK(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);
LAYOUT_CHECK(offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Guid) == 4);
LAYOUT_CHECK(offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Notify) == 8);

typedef struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;
LAYOUT_CHECK(sizeof(EFI_TABLE_HEADER) == 24);

#define PEI_SERVICES_SIGNATURE ((UINT64)0x5652455320494550ULL)  // "PEI SERV"
// Hdr.Revision is (major << 16) | minor. A table of PI 1.0 or later has every member up to RegisterForShadow;
// an older (pre-PI) one ends with PciCfg.
#define PEI_SERVICES_REVISION_PI_1_0 ((UINT32)0x00010000)

typedef const EFI_PEI_SERVICES **PEI_SERVICES_POINTER;

typedef EFI_STATUS (*EFI_PEI_INSTALL_PPI)(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList);
typedef EFI_STATUS (*EFI_PEI_REINSTALL_PPI)(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                            const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
typedef EFI_STATUS (*EFI_PEI_LOCATE_PPI)(PEI_SERVICES_POINTER PeiServices, const EFI_GUID *Guid, UINTN Instance,
                                         EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, void **Ppi);
typedef EFI_STATUS (*EFI_PEI_NOTIFY_PPI)(PEI_SERVICES_POINTER PeiServices,
                                         const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
typedef EFI_STATUS (*EFI_PEI_GET_HOB_LIST)(PEI_SERVICES_POINTER PeiServices, void **HobList);
typedef EFI_STATUS (*EFI_PEI_CREATE_HOB)(PEI_SERVICES_POINTER PeiServices, UINT16 Type, UINT16 Length, void **Hob);
// Asks the Foundation to load the PEIM of FileHandle again into permanent memory once that is installed, and
// to call its entry point there a second time. It takes no services pointer.
typedef EFI_STATUS (*EFI_PEI_REGISTER_FOR_SHADOW)(EFI_PEI_FILE_HANDLE FileHandle);
// Members that the module never calls, typed here only to keep their places (a stand-in answers them with
// EFI_UNSUPPORTED); a platform that calls them has its own declarations.
typedef EFI_STATUS (*EFI_PEI_UNUSED_SERVICE)(void);

// The members in PI order, after the 24-byte header.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_UNUSED_SERVICE GetBootMode;
  EFI_PEI_UNUSED_SERVICE SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_CREATE_HOB CreateHob;
  EFI_PEI_UNUSED_SERVICE FfsFindNextVolume;
  EFI_PEI_UNUSED_SERVICE FfsFindNextFile;
  EFI_PEI_UNUSED_SERVICE FfsFindSectionData;
  EFI_PEI_UNUSED_SERVICE InstallPeiMemory;
  EFI_PEI_UNUSED_SERVICE AllocatePages;
  EFI_PEI_UNUSED_SERVICE AllocatePool;
  EFI_PEI_UNUSED_SERVICE CopyMem;
  EFI_PEI_UNUSED_SERVICE SetMem;
  EFI_PEI_UNUSED_SERVICE ReportStatusCode;
  EFI_PEI_UNUSED_SERVICE ResetSystem;
  void *CpuIo;
  void *PciCfg;
  EFI_PEI_UNUSED_SERVICE FfsFindFileByName;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo;
  EFI_PEI_UNUSED_SERVICE FfsGetVolumeInfo;
  EFI_PEI_REGISTER_FOR_SHADOW RegisterForShadow;
  EFI_PEI_UNUSED_SERVICE FindSectionData3;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo2;
  EFI_PEI_UNUSED_SERVICE ResetSystem2;
  EFI_PEI_UNUSED_SERVICE FreePages;
};
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, InstallPpi) == 24);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, LocatePpi) == 32);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, NotifyPpi) == 36);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, GetHobList) == 48);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, CreateHob) == 52);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, CpuIo) == 96);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, RegisterForShadow) == 116);
LAYOUT_CHECK(offsetof(EFI_PEI_SERVICES, FreePages) == 132);
LAYOUT_CHECK(sizeof(EFI_PEI_SERVICES) == 136);

#endif
