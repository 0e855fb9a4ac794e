// The PEIM dispatcher: finds the PEIMs of firmware volumes and dispatches each one whose dependency
// expression holds, in file order, pass after pass; a PEIM whose expression is false waits and is
// tried again after each PPI installation, and the ones still waiting at the end are reported as never
// dispatched. A damaged volume is refused whole; a damaged PEIM file alone.
//
// It answers the foundation's RegisterForShadow: EFI_SUCCESS for a dispatched PEIM's file handle (again
// for each call before it is shadowed), EFI_ALREADY_STARTED once it has been shadowed (its second entry
// calls so), EFI_NOT_FOUND for a handle that is no PEIM's. Once permanent memory is installed and the
// notifications of its PPI have run (or at once after the entry, when the PEIM registers later), each
// registered PEIM is loaded again (the LoadShadow hook: into pages of permanent memory) and its entry point
// is called a second time, with the same file handle.
//
// Loading a PEIM's TE image is the caller's: the host bench and the bare-metal harness each supply it
// as a hook. Typical use:
//   PEI_DISPATCHER Dispatcher;
//   PEI_DISPATCH_HOOKS Hooks = {Context, LoadTe, nullptr, Report};
//   PeiDispatcherInitialize(&Dispatcher, &Foundation, &Hooks);
//   PeiDispatcherAddVolume(&Dispatcher, Volume, VolumeBytes);
//   PeiDispatcherRun(&Dispatcher);
//   ... installations made later (by a PEIM or by anyone else) retry the waiting PEIMs ...
//   PeiDispatcherFinish(&Dispatcher);
#pragma once

#include "DependencyExpression.h"
#include "FirmwareVolume.h"
#include "PeiFoundation.h"

inline constexpr UINTN PEI_DISPATCHER_MAX_PEIMS = 16;
inline constexpr UINTN PEI_PEIM_NAME_SIZE = 32;

enum PEI_PEIM_STATE : UINT8 {
  PEI_PEIM_WAITING,
  PEI_PEIM_DISPATCHED,
  PEI_PEIM_LOAD_REFUSED,
};

struct PEI_PEIM {
  const EFI_FFS_FILE_HEADER *File;  // also the file handle that its entry point receives
  EFI_GUID Name;
  UINT32 Offset;                    // of its file in the volume
  const UINT8 *Depex;               // null: it has none and is dispatched at once
  UINT32 DepexLength;
  const UINT8 *Te;
  UINT32 TeLength;
  CHAR8 UiName[PEI_PEIM_NAME_SIZE];  // its user-interface name in ASCII (cut short), empty when none
  PEI_PEIM_STATE State;
  EFI_STATUS EntryStatus;            // what its entry point returned, once dispatched
  BOOLEAN ShadowRequested;           // it called RegisterForShadow
  BOOLEAN Shadowed;                  // it was loaded again after permanent memory and entered there
  EFI_STATUS ShadowEntryStatus;      // what its entry point returned there
};

enum PEI_DISPATCH_EVENT_KIND : UINT8 {
  PEI_DISPATCH_VOLUME_REFUSED,     // Reason, Offset (of the damaged file or 0), FileName (or null)
  PEI_DISPATCH_FILE_REFUSED,       // a PEIM file with damaged sections: Reason, Offset, FileName
  PEI_DISPATCH_FILE_SKIPPED,       // a file that is not dispatched: not a PEIM, deleted, not yet valid, or a
                                   // PEIM whose name an earlier one has (each PEIM runs at most once)
  PEI_DISPATCH_PEIM_FOUND,         // Peim
  PEI_DISPATCH_PEIM_DISPATCHED,    // Peim, Status: what its entry point returned
  PEI_DISPATCH_PEIM_LOAD_REFUSED,  // Peim, Reason: what the load hook said
  PEI_DISPATCH_PEIM_NEVER_DISPATCHED,  // Peim, its expression still false at the end
  PEI_DISPATCH_PEIM_SHADOW_REGISTERED, // Peim: its entry asked to be shadowed (Status: the answer)
  PEI_DISPATCH_PEIM_SHADOWED,          // Peim, Status: what its entry point returned in permanent memory
  PEI_DISPATCH_PEIM_SHADOW_REFUSED,    // Peim, Reason: what the LoadShadow hook said
};

struct PEI_DISPATCH_EVENT {
  PEI_DISPATCH_EVENT_KIND Kind;
  const PEI_PEIM *Peim;
  const char *Reason;
  UINT32 Offset;
  const EFI_GUID *FileName;
  EFI_STATUS Status;
};

struct PEI_DISPATCH_HOOKS {
  void *Context;
  // Loads Peim->Te (TeLength bytes) into memory and gives its entry point; FALSE with *Reason when the
  // image cannot be loaded. Required.
  BOOLEAN (*Load)(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason);
  // Calls the entry point. Null: PeiFoundationDispatch(Foundation, EntryPoint, Peim->File).
  EFI_STATUS (*Call)(void *Context, PEI_FOUNDATION *Foundation, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 EntryPoint);
  // Told every event. Optional.
  void (*Report)(void *Context, const PEI_DISPATCH_EVENT *Event);
  // Loads a PEIM that registered for shadowing again, into permanent memory, as Load does. Null: Load.
  BOOLEAN (*LoadShadow)(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason);
};

struct PEI_DISPATCHER {
  PEI_FOUNDATION *Foundation;
  PEI_DISPATCH_HOOKS Hooks;
  PEI_PEIM Peims[PEI_DISPATCHER_MAX_PEIMS];
  UINTN PeimCount;
  BOOLEAN Running;            // a pass is under way
  BOOLEAN InstalledMeanwhile; // a PPI was installed during it
};

// Sets up an empty dispatcher and has Foundation call it after each PPI installation.
// EFI_INVALID_PARAMETER without a foundation or a load hook.
EFI_STATUS PeiDispatcherInitialize(PEI_DISPATCHER *Dispatcher, PEI_FOUNDATION *Foundation,
                                   const PEI_DISPATCH_HOOKS *Hooks);

// Checks the volume at Volume (Available bytes readable) and every file in it, then adds its PEIMs.
// A damaged volume header or file header is reported as PEI_DISPATCH_VOLUME_REFUSED and nothing of the
// volume is added (FALSE); a PEIM whose sections are damaged is reported and left out alone, and so is
// a PEIM whose file name an earlier PEIM has (a volume added twice adds each PEIM once). The volume may
// lie at any address.
BOOLEAN PeiDispatcherAddVolume(PEI_DISPATCHER *Dispatcher, const void *Volume, UINTN Available);

// Dispatches every waiting PEIM whose expression holds, repeating the passes while one was dispatched
// or a PPI installed. Called by the foundation after each installation; a call made while a pass runs
// only asks that pass to repeat.
void PeiDispatcherRun(PEI_DISPATCHER *Dispatcher);

// Reports each PEIM still waiting as never dispatched and returns how many there are.
UINTN PeiDispatcherFinish(PEI_DISPATCHER *Dispatcher);
