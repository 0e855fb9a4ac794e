// A minimal PEI Foundation: the PEI services table, a PPI database with notifications, a HOB list in
// memory, module dispatch and the installation of permanent memory.
//
// It is freestanding code like the module (no standard library, no heap, no globals): all its state is
// one PEI_FOUNDATION object whose storage the caller provides, and every memory area it uses is handed
// to it by the caller. It never changes the machine; it writes the services pointer into the 4 bytes
// below the IDT base the caller names, and the caller loads IDTR with that base (LIDT on bare metal, the
// simulated IDTR on the host). RegisterForShadow alone reads IDTR back (below).
//
// Typical use:
//   PEI_FOUNDATION Foundation;
//   PeiFoundationInitialize(&Foundation, HobMemory, HobMemorySize, IdtBase);
//   ... load IDTR with IdtBase ...
//   PeiFoundationDispatch(&Foundation, ModuleEntryPoint, FileHandle);
//   ... consumers call (*PeiFoundationServices(&Foundation))->LocatePpi(...) ...
//   PeiFoundationInstallPermanentMemory(&Foundation, Memory, MemorySize);
//
// Services, as the modules see them through the table:
// - InstallPpi: walks the descriptor list up to the entry flagged EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST.
//   The whole list is checked first; a null list, an entry without EFI_PEI_PPI_DESCRIPTOR_PPI, with
//   notify bits, or with a null GUID gives EFI_INVALID_PARAMETER and installs nothing. A list that does
//   not fit the database gives EFI_OUT_OF_RESOURCES and installs nothing. After installing, every
//   registered callback notification whose GUID matches an installed entry is called with
//   (PeiServices, its notify descriptor, the PPI), in registration order.
// - ReInstallPpi and every other member the module does not use: EFI_UNSUPPORTED.
// - LocatePpi(Guid, Instance, Descriptor, Ppi): the Instance-th (from 0) PPI installed under Guid, in
//   installation order; EFI_NOT_FOUND when there is none. Descriptor may be null; Guid and Ppi may not
//   (EFI_INVALID_PARAMETER).
// - NotifyPpi: same list rules as InstallPpi, entries needing EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK or
//   EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH and no PPI bit. A callback notification whose PPI is already
//   installed is called at once, once per installed instance. A dispatch notification is called after
//   the module being dispatched returns, for the matching PPIs installed during that dispatch.
// - RegisterForShadow(FileHandle): passed on to the PEIM dispatcher (PeimDispatcher.h), which knows the
//   files; EFI_NOT_FOUND without one. PI gives this service no services pointer: it finds the foundation
//   as a module would, through the pointer below the IDT base that IDTR holds (PeiFoundationIdtBase).
//   A table of a revision before PI 1.0 (PeiFoundationSetServicesRevision) has no such member.
// - GetHobList: the address of the first HOB (the PHIT).
// - CreateHob(Type, Length, Hob): Length (header included, at least 8) is rounded up to a multiple of 8
//   and the HOB is carved from the free memory the PHIT describes; the end-of-list HOB moves behind it.
//   The header is written (type, rounded length, Reserved 0); the bytes after it are filled with
//   PEI_FOUNDATION_HOB_FILL, so a caller that needs zeroes has to write them. EFI_OUT_OF_RESOURCES when
//   the area is full (nothing changes), EFI_INVALID_PARAMETER for a null Hob or a Length below 8 or
//   above 0xFFF8.
//
// - Installing permanent memory moves the HOB list. A PPI or notify descriptor that lies in the list (a
//   module's pool) is found at its new place from then on: the database follows what the foundation moves.
//   What the descriptors and the modules hold is theirs and is never changed.
//
// HOB list layout: the PHIT (EFI_HOB_HANDOFF_INFO_TABLE) at the start of the area, the other HOBs
// behind it, the end-of-list HOB last. EfiMemoryBottom/EfiMemoryTop bound the area, EfiEndOfHobList is
// the address of the end-of-list HOB, EfiFreeMemoryBottom lies just past it and EfiFreeMemoryTop is the
// end of the area.
#pragma once

#include <Pi/PiHob.h>
#include <Pi/PiPeiCis.h>

inline constexpr UINTN PEI_FOUNDATION_MAX_PPIS = 32;
inline constexpr UINTN PEI_FOUNDATION_MAX_NOTIFICATIONS = 32;
// Bytes written below the IDT base: the services pointer.
inline constexpr UINTN PEI_FOUNDATION_IDT_POINTER_SIZE = 4;
// What the bytes of a new HOB after its header hold.
inline constexpr UINT8 PEI_FOUNDATION_HOB_FILL = 0xA5;
// What the old HOB list is overwritten with once it has been copied to permanent memory.
inline constexpr UINT8 PEI_FOUNDATION_SCRUB_FILL = 0xAF;

// Fault injection for tests. All fields zero (the state after PeiFoundationInitialize) means no fault.
struct PEI_FOUNDATION_FAULTS {
  // When an error: CreateHob returns it and creates nothing.
  EFI_STATUS CreateHobStatus;
  // With a failing CreateHobStatus: CreateHob still writes an address (where the HOB would have gone)
  // into its output, although it created nothing.
  BOOLEAN CreateHobWritesHob;
  // When LocatePpiFails is TRUE: LocatePpi for LocatePpiGuid returns LocatePpiStatus (EFI_NOT_FOUND when
  // that is left at EFI_SUCCESS) and writes nothing; other GUIDs are located as usual.
  BOOLEAN LocatePpiFails;
  EFI_GUID LocatePpiGuid;
  EFI_STATUS LocatePpiStatus;
  // When an error: NotifyPpi returns it and registers nothing.
  EFI_STATUS NotifyPpiStatus;
  // When an error: RegisterForShadow returns it and registers nothing.
  EFI_STATUS RegisterForShadowStatus;
};

struct PEI_FOUNDATION;

// What modules reach through their services pointer: PeiServices is the address of ServicesPointer,
// which points at Services; Foundation leads the services back to the foundation's state.
struct PEI_SERVICES_BLOCK {
  const EFI_PEI_SERVICES *ServicesPointer;  // first member: PeiServices is its address
  EFI_PEI_SERVICES Services;
  PEI_FOUNDATION *Foundation;
};

// What installing permanent memory does with what the foundation kept in temporary memory, as the
// caller sets it before PeiFoundationInstallPermanentMemory. All zero (the state after
// PeiFoundationInitialize): the services stay where they are and the old HOB list area is filled with
// PEI_FOUNDATION_SCRUB_FILL.
struct PEI_FOUNDATION_MIGRATION {
  // TRUE: the services block moves to the top of permanent memory, on an 8-byte boundary whatever the
  // memory's size (the PHIT's memory then ends where it begins), the new services pointer is written below the IDT and the old block is filled like the old
  // HOB list area. A module that kept the old pointer reaches the fill.
  BOOLEAN MoveServices;
  // Nonzero: the old areas are filled with this 32-bit word (each 4-byte aligned word of them reads as
  // it) instead of PEI_FOUNDATION_SCRUB_FILL.
  UINT32 PoisonWord;
  // Called once the list and the services have moved and the old areas are filled, before the
  // permanent-memory PPI is installed: the caller fills what else it gave up. Optional.
  void (*Migrated)(void *Context);
  void *MigratedContext;
};

// The whole state of one foundation. Treat the fields as read-only outside PeiFoundation.cpp, except
// Faults and Migration. Modules receive PeiServices = &Current->ServicesPointer; until the services
// move, Current is &Block.
struct PEI_FOUNDATION {
  PEI_SERVICES_BLOCK Block;  // first member: the services at their first place
  PEI_SERVICES_BLOCK *Current;

  const EFI_PEI_PPI_DESCRIPTOR *Ppis[PEI_FOUNDATION_MAX_PPIS];
  UINTN PpiCount;
  const EFI_PEI_NOTIFY_DESCRIPTOR *Notifications[PEI_FOUNDATION_MAX_NOTIFICATIONS];
  UINTN NotificationCount;

  EFI_HOB_HANDOFF_INFO_TABLE *HobList;
  UINT8 *IdtBase;

  BOOLEAN Dispatching;       // a module's entry point is running
  UINTN DispatchFirstPpi;    // index of the first PPI installed during the current dispatch
  BOOLEAN PermanentMemoryInstalled;
  EFI_PEI_PPI_DESCRIPTOR PermanentMemoryPpiDescriptor;

  PEI_FOUNDATION_FAULTS Faults;
  PEI_FOUNDATION_MIGRATION Migration;

  // Called after each successful InstallPpi, once its notifications have run: the PEIM dispatcher
  // (PeimDispatcher.h) retries the PEIMs that wait for a PPI. Null: nothing is called.
  void (*PpiInstalled)(void *Context);
  void *PpiInstalledContext;
  // What RegisterForShadow answers, from the PEIM dispatcher that knows the file. Null: EFI_NOT_FOUND.
  EFI_STATUS (*ShadowRequested)(void *Context, EFI_PEI_FILE_HANDLE FileHandle);
  void *ShadowRequestedContext;

  UINT32 ServicesRevision;  // Hdr.Revision of the services table
};

// The revision of the services table after PeiFoundationInitialize: PI 1.70.
inline constexpr UINT32 PEI_FOUNDATION_SERVICES_REVISION = (1u << 16) | 70u;
// A pre-PI revision (0.91) whose table ends with PciCfg: no RegisterForShadow, nor any member after it.
inline constexpr UINT32 PEI_FOUNDATION_PRE_PI_SERVICES_REVISION = 91u;
// The page size of PeiFoundationAllocatePages.
inline constexpr UINTN PEI_FOUNDATION_PAGE_SIZE = 0x1000;

// Sets up Foundation: the services table, an empty PPI database and notification list, no faults, a
// HOB list (PHIT and end-of-list HOB) at the start of HobMemory, and the services pointer stored at
// IdtBase - 4 (those 4 bytes must belong to the caller). HobMemory must be 8-byte aligned.
// EFI_INVALID_PARAMETER for a null or misaligned pointer, EFI_OUT_OF_RESOURCES when HobMemorySize cannot
// hold the PHIT and the end-of-list HOB.
EFI_STATUS PeiFoundationInitialize(PEI_FOUNDATION *Foundation, void *HobMemory, UINTN HobMemorySize, void *IdtBase);

// The base of the IDT that IDTR holds now. The program that runs the foundation provides it: the
// simulated machine's IDTR on the host bench, SIDT on bare metal.
UINT8 *PeiFoundationIdtBase();

// The services pointer that modules receive: the address of the pointer to the services table.
PEI_SERVICES_POINTER PeiFoundationServices(PEI_FOUNDATION *Foundation);

// Gives the services table the revision Revision from now on (it stays when the services move). Below
// PEI_SERVICES_REVISION_PI_1_0 the table ends with PciCfg: Hdr.HeaderSize says so and the members after it
// are null.
void PeiFoundationSetServicesRevision(PEI_FOUNDATION *Foundation, UINT32 Revision);

// As the AllocatePages service gives memory: Pages pages (PEI_FOUNDATION_PAGE_SIZE each, page-aligned) from
// the top of the free memory that the PHIT describes, which then ends below them, and a memory allocation
// HOB (type EfiBootServicesCode) that records them. EFI_OUT_OF_RESOURCES when they and the HOB do not
// fit (nothing changes), EFI_INVALID_PARAMETER for no pages or a null Memory.
EFI_STATUS PeiFoundationAllocatePages(PEI_FOUNDATION *Foundation, UINTN Pages, void **Memory);

// The first HOB of the current list (the PHIT).
void *PeiFoundationHobList(const PEI_FOUNDATION *Foundation);

// Calls EntryPoint(FileHandle, PeiServices), then the dispatch notifications for the PPIs the module
// installed, and returns the entry point's status.
EFI_STATUS PeiFoundationDispatch(PEI_FOUNDATION *Foundation, EFI_PEIM_ENTRY_POINT2 EntryPoint,
                                 EFI_PEI_FILE_HANDLE FileHandle);

// Moves the HOB list to the start of Memory (8-byte aligned, not overlapping the current area): copies
// it, updates the PHIT to describe Memory, fills the old copy with PEI_FOUNDATION_SCRUB_FILL (or as
// Foundation->Migration says, which may move the services too), then installs
// EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID (a PPI without contents), so its notifications run. Returns the status of that installation; EFI_OUT_OF_RESOURCES when the list does not fit,
// EFI_INVALID_PARAMETER for bad arguments, EFI_ALREADY_STARTED on a second call; nothing changes then.
EFI_STATUS PeiFoundationInstallPermanentMemory(PEI_FOUNDATION *Foundation, void *Memory, UINTN MemorySize);
