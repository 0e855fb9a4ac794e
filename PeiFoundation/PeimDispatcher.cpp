// Adding the PEIMs of a volume and dispatching them as their dependency expressions allow.
#include "PeimDispatcher.h"

#include "PeiFoundationInternal.h"

using namespace PeiFoundationInternal;

namespace {

// The event lives on the stack, so a Report hook must copy what it wants to keep after it returns.
// Without a hook, events are dropped.
void Report(PEI_DISPATCHER *Dispatcher, PEI_DISPATCH_EVENT_KIND Kind, const PEI_PEIM *Peim, const char *Reason,
            UINT32 Offset, const EFI_GUID *FileName, EFI_STATUS Status) {
  if (Dispatcher->Hooks.Report != nullptr) {
    const PEI_DISPATCH_EVENT Event = {Kind, Peim, Reason, Offset, FileName, Status};
    Dispatcher->Hooks.Report(Dispatcher->Hooks.Context, &Event);
  }
}

// EntryStatus is zero, that is EFI_SUCCESS, until the entry point has returned, so it says
// something only in a PEIM_DISPATCHED event.
void ReportPeim(PEI_DISPATCHER *Dispatcher, PEI_DISPATCH_EVENT_KIND Kind, const PEI_PEIM *Peim,
                const char *Reason = nullptr) {
  Report(Dispatcher, Kind, Peim, Reason, Peim->Offset, &Peim->Name, Peim->EntryStatus);
}

// The foundation calls this after each successful InstallPpi, often from inside a running entry
// point; PeiDispatcherRun then only notes the installation and leaves the work to the outer call.
void PpiInstalled(void *Context) { PeiDispatcherRun(static_cast<PEI_DISPATCHER *>(Context)); }

EFI_STATUS ShadowRequested(void *Context, EFI_PEI_FILE_HANDLE FileHandle) {
  PEI_DISPATCHER *Dispatcher = static_cast<PEI_DISPATCHER *>(Context);
  for (UINTN Index = 0; Index < Dispatcher->PeimCount; Index++) {
    PEI_PEIM *Peim = &Dispatcher->Peims[Index];
    if (Peim->File != FileHandle || Peim->State != PEI_PEIM_DISPATCHED) {
      continue;
    }
    EFI_STATUS Status = EFI_ALREADY_STARTED;
    if (!Peim->Shadowed) {
      Peim->ShadowRequested = TRUE;
      Status = EFI_SUCCESS;
    }
    Report(Dispatcher, PEI_DISPATCH_PEIM_SHADOW_REGISTERED, Peim, nullptr, Peim->Offset, &Peim->Name, Status);
    return Status;
  }
  return EFI_NOT_FOUND;
}

// Context is the foundation here, not the dispatcher. The database is read directly and not
// through LocatePpi, so a LocatePpi fault injected for a test does not change which PEIMs can run.
BOOLEAN IsInstalled(void *Context, const EFI_GUID *Guid) {
  PEI_FOUNDATION *Foundation = static_cast<PEI_FOUNDATION *>(Context);
  for (UINTN Index = 0; Index < Foundation->PpiCount; Index++) {
    if (SameGuid(Foundation->Ppis[Index]->Guid, Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The user-interface name, UCS-2, as ASCII; characters outside it show as '?'.
void CopyName(const UINT8 *Name, UINT32 Length, CHAR8 *To) {
  UINTN Used = 0;
  // Takes whole two-byte characters only, so an odd last byte is ignored and a Length of 0 gives
  // an empty name without reading Name. The test on Used keeps room for the closing zero.
  for (UINT32 Offset = 0; Offset + 1 < Length && Used + 1 < PEI_PEIM_NAME_SIZE; Offset += 2) {
    const UINT16 Character = static_cast<UINT16>(Name[Offset] | Name[Offset + 1] << 8);
    if (Character == 0) {
      break;
    }
    To[Used++] = Character >= 0x20 && Character < 0x7F ? static_cast<CHAR8>(Character) : '?';
  }
  To[Used] = '\0';
}

// Deletion is tested first because a deleted file is not usable either and would otherwise be
// reported as not yet valid.
const char *SkippedBecause(const FV_FILE &File) {
  if ((File.State & EFI_FILE_DELETED) != 0) {
    return "deleted";
  }
  if (!File.Usable) {
    return "its data is not valid yet";
  }
  return "not a PEIM";
}

BOOLEAN Listed(const PEI_DISPATCHER *Dispatcher, const EFI_GUID *Name) {
  for (UINTN Index = 0; Index < Dispatcher->PeimCount; Index++) {
    if (SameGuid(&Dispatcher->Peims[Index].Name, Name)) {
      return TRUE;
    }
  }
  return FALSE;
}

void AddPeim(PEI_DISPATCHER *Dispatcher, const FV_FILE &File) {
  // A PEIM is its file name: another file of that name, in this volume or another, adds nothing.
  if (Listed(Dispatcher, FvFileName(File.Header))) {
    Report(Dispatcher, PEI_DISPATCH_FILE_SKIPPED, nullptr, "a PEIM of this name was found before", File.Offset,
           FvFileName(File.Header), EFI_SUCCESS);
    return;
  }
  FV_PEIM_SECTIONS Sections;
  const char *Reason = nullptr;
  if (!FvCheckFileData(&File, &Reason) || !FvFindPeimSections(&File, &Sections, &Reason)) {
    Report(Dispatcher, PEI_DISPATCH_FILE_REFUSED, nullptr, Reason, File.Offset, FvFileName(File.Header), EFI_SUCCESS);
    return;
  }
  if (Dispatcher->PeimCount == PEI_DISPATCHER_MAX_PEIMS) {
    Report(Dispatcher, PEI_DISPATCH_FILE_REFUSED, nullptr, "more PEIMs than the dispatcher holds", File.Offset,
           FvFileName(File.Header), EFI_SUCCESS);
    return;
  }
  PEI_PEIM *Peim = &Dispatcher->Peims[Dispatcher->PeimCount++];
  FillBytes(Peim, sizeof(*Peim), 0);
  Peim->File = File.Header;
  CopyBytes(&Peim->Name, FvFileName(File.Header), sizeof(EFI_GUID));
  Peim->Offset = File.Offset;
  Peim->Depex = Sections.Depex;
  Peim->DepexLength = Sections.DepexLength;
  Peim->Te = Sections.Te;
  Peim->TeLength = Sections.TeLength;
  CopyName(Sections.UiName, Sections.UiNameLength, Peim->UiName);
  Peim->State = PEI_PEIM_WAITING;
  ReportPeim(Dispatcher, PEI_DISPATCH_PEIM_FOUND, Peim);
}

BOOLEAN CanRun(PEI_DISPATCHER *Dispatcher, const PEI_PEIM &Peim) {
  return Peim.Depex == nullptr ||
         DependencyExpressionEvaluate(Peim.Depex, Peim.DepexLength, IsInstalled, Dispatcher->Foundation);
}

// Either outcome takes the PEIM out of PEI_PEIM_WAITING, which is what lets the loop in
// PeiDispatcherRun end. A refused load is final and is not tried again.
void Dispatch(PEI_DISPATCHER *Dispatcher, PEI_PEIM *Peim) {
  EFI_PEIM_ENTRY_POINT2 EntryPoint = nullptr;
  const char *Reason = nullptr;
  if (!Dispatcher->Hooks.Load(Dispatcher->Hooks.Context, Peim, &EntryPoint, &Reason) || EntryPoint == nullptr) {
    Peim->State = PEI_PEIM_LOAD_REFUSED;
    ReportPeim(Dispatcher, PEI_DISPATCH_PEIM_LOAD_REFUSED, Peim, Reason != nullptr ? Reason : "it was not loaded");
    return;
  }
  // Marked before the call: a PPI that its entry point installs must not dispatch it a second time.
  Peim->State = PEI_PEIM_DISPATCHED;
  EFI_PEI_FILE_HANDLE Handle = const_cast<EFI_FFS_FILE_HEADER *>(Peim->File);
  // A Call hook replaces PeiFoundationDispatch, so dispatch notifications run after this PEIM only
  // if the hook goes through that function itself.
  Peim->EntryStatus = Dispatcher->Hooks.Call != nullptr
                          ? Dispatcher->Hooks.Call(Dispatcher->Hooks.Context, Dispatcher->Foundation, Peim, EntryPoint)
                          : PeiFoundationDispatch(Dispatcher->Foundation, EntryPoint, Handle);
  ReportPeim(Dispatcher, PEI_DISPATCH_PEIM_DISPATCHED, Peim);
}

// Loads a PEIM that registered for shadowing again and enters it there; it is marked first, so that its
// second entry's RegisterForShadow finds it shadowed.
void Shadow(PEI_DISPATCHER *Dispatcher, PEI_PEIM *Peim) {
  Peim->Shadowed = TRUE;
  EFI_PEIM_ENTRY_POINT2 EntryPoint = nullptr;
  const char *Reason = nullptr;
  BOOLEAN (*Load)(void *, const PEI_PEIM *, EFI_PEIM_ENTRY_POINT2 *, const char **) =
      Dispatcher->Hooks.LoadShadow != nullptr ? Dispatcher->Hooks.LoadShadow : Dispatcher->Hooks.Load;
  if (!Load(Dispatcher->Hooks.Context, Peim, &EntryPoint, &Reason) || EntryPoint == nullptr) {
    ReportPeim(Dispatcher, PEI_DISPATCH_PEIM_SHADOW_REFUSED, Peim, Reason != nullptr ? Reason : "it was not loaded");
    return;
  }
  EFI_PEI_FILE_HANDLE Handle = const_cast<EFI_FFS_FILE_HEADER *>(Peim->File);
  Peim->ShadowEntryStatus =
      Dispatcher->Hooks.Call != nullptr
          ? Dispatcher->Hooks.Call(Dispatcher->Hooks.Context, Dispatcher->Foundation, Peim, EntryPoint)
          : PeiFoundationDispatch(Dispatcher->Foundation, EntryPoint, Handle);
  Report(Dispatcher, PEI_DISPATCH_PEIM_SHADOWED, Peim, nullptr, Peim->Offset, &Peim->Name, Peim->ShadowEntryStatus);
}

// Shadows the registered PEIMs once permanent memory is there; TRUE when it shadowed one.
BOOLEAN ShadowRegistered(PEI_DISPATCHER *Dispatcher) {
  if (!Dispatcher->Foundation->PermanentMemoryInstalled) {
    return FALSE;
  }
  BOOLEAN Shadowed = FALSE;
  for (UINTN Index = 0; Index < Dispatcher->PeimCount; Index++) {
    PEI_PEIM *Peim = &Dispatcher->Peims[Index];
    if (Peim->ShadowRequested && !Peim->Shadowed) {
      Shadow(Dispatcher, Peim);
      Shadowed = TRUE;
    }
  }
  return Shadowed;
}

}  // namespace

EFI_STATUS PeiDispatcherInitialize(PEI_DISPATCHER *Dispatcher, PEI_FOUNDATION *Foundation,
                                   const PEI_DISPATCH_HOOKS *Hooks) {
  if (Dispatcher == nullptr || Foundation == nullptr || Hooks == nullptr || Hooks->Load == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FillBytes(Dispatcher, sizeof(*Dispatcher), 0);
  Dispatcher->Foundation = Foundation;
  Dispatcher->Hooks = *Hooks;
  Foundation->PpiInstalled = PpiInstalled;
  Foundation->PpiInstalledContext = Dispatcher;
  Foundation->ShadowRequested = ShadowRequested;
  Foundation->ShadowRequestedContext = Dispatcher;
  return EFI_SUCCESS;
}

BOOLEAN PeiDispatcherAddVolume(PEI_DISPATCHER *Dispatcher, const void *Volume, UINTN Available) {
  FV_VOLUME Opened;
  FV_REFUSAL Refusal;
  // The whole volume first: nothing is taken from a volume that is damaged anywhere.
  if (!FvOpenVolume(Volume, Available, &Opened, &Refusal) || !FvCheckFiles(&Opened, &Refusal)) {
    Report(Dispatcher, PEI_DISPATCH_VOLUME_REFUSED, nullptr, Refusal.Reason, Refusal.Offset, Refusal.FileName,
           EFI_SUCCESS);
    return FALSE;
  }
  UINT32 Cursor = 0;
  for (;;) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    FvNextFile(&Opened, &Cursor, &File, &End, &Refusal);
    if (End) {
      return TRUE;
    }
    if (File.Usable && File.Type == EFI_FV_FILETYPE_PEIM) {
      AddPeim(Dispatcher, File);
    } else if (File.Type != EFI_FV_FILETYPE_FFS_PAD) {
      Report(Dispatcher, PEI_DISPATCH_FILE_SKIPPED, nullptr, SkippedBecause(File), File.Offset, FvFileName(File.Header),
             EFI_SUCCESS);
    }
  }
}

void PeiDispatcherRun(PEI_DISPATCHER *Dispatcher) {
  if (Dispatcher->Running) {
    Dispatcher->InstalledMeanwhile = TRUE;
    return;
  }
  Dispatcher->Running = TRUE;
  BOOLEAN Again;
  do {
    Dispatcher->InstalledMeanwhile = FALSE;
    BOOLEAN Dispatched = FALSE;
    for (UINTN Index = 0; Index < Dispatcher->PeimCount; Index++) {
      PEI_PEIM *Peim = &Dispatcher->Peims[Index];
      if (Peim->State == PEI_PEIM_WAITING && CanRun(Dispatcher, *Peim)) {
        Dispatch(Dispatcher, Peim);
        Dispatched = TRUE;
      }
    }
    Dispatched = ShadowRegistered(Dispatcher) || Dispatched;
    Again = Dispatched || Dispatcher->InstalledMeanwhile;
  } while (Again);
  Dispatcher->Running = FALSE;
}

// Meant for when no more PPIs are expected. It changes no state, and PEIMs whose load was refused
// are not counted: of five with three dispatched and one refused, it returns 1.
UINTN PeiDispatcherFinish(PEI_DISPATCHER *Dispatcher) {
  UINTN Waiting = 0;
  for (UINTN Index = 0; Index < Dispatcher->PeimCount; Index++) {
    PEI_PEIM *Peim = &Dispatcher->Peims[Index];
    if (Peim->State == PEI_PEIM_WAITING) {
      Waiting++;
      ReportPeim(Dispatcher, PEI_DISPATCH_PEIM_NEVER_DISPATCHED, Peim);
    }
  }
  return Waiting;
}
