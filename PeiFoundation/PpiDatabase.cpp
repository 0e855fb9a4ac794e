// The PPI database and the notification list: InstallPpi, LocatePpi, NotifyPpi.
#include "PeiFoundationInternal.h"

namespace PeiFoundationInternal {
namespace {

BOOLEAN IsLast(UINTN Flags) { return (Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0; }

// A PPI entry that also carries a notify flag is refused. A null Ppi pointer passes, so LocatePpi
// can succeed and hand back null.
BOOLEAN IsValidPpiEntry(const EFI_PEI_PPI_DESCRIPTOR *Entry) {
  return (Entry->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 &&
         (Entry->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) == 0 && Entry->Guid != nullptr;
}

// Either notify kind is enough, and an entry may carry both: it is then served by the callback
// path and by RunDispatchNotifications.
BOOLEAN IsValidNotifyEntry(const EFI_PEI_NOTIFY_DESCRIPTOR *Entry) {
  return (Entry->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 &&
         (Entry->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 && Entry->Guid != nullptr && Entry->Notify != nullptr;
}

// Counts the entries of a list up to the one marked last, checking each. The walk never reads more
// entries than there is room for, so a list that lacks its last mark ends as EFI_OUT_OF_RESOURCES.
template <typename DESCRIPTOR, typename CHECK>
EFI_STATUS CountEntries(const DESCRIPTOR *List, UINTN Room, CHECK IsValid, UINTN *Count) {
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0;; Index++) {
    // Tested before the entry is touched: with Room 2 and two unmarked entries, Index 2 returns
    // here and List[2] is not read. A full table has Room 0 and refuses even a one-entry list.
    if (Index == Room) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (!IsValid(&List[Index])) {
      return EFI_INVALID_PARAMETER;
    }
    if (IsLast(List[Index].Flags)) {
      *Count = Index + 1;
      return EFI_SUCCESS;
    }
  }
}

void Notify(PEI_FOUNDATION *Foundation, const EFI_PEI_NOTIFY_DESCRIPTOR *Notification,
            const EFI_PEI_PPI_DESCRIPTOR *Ppi) {
  Notification->Notify(const_cast<EFI_PEI_SERVICES **>(PeiFoundationServices(Foundation)),
                       const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(Notification), Ppi->Ppi);
}

// Calls the notifications of the given kind that were registered before this call and match Ppi.
// Notifications registered by a callback meanwhile have already been served by their NotifyPpi.
void NotifyInstalled(PEI_FOUNDATION *Foundation, const EFI_PEI_PPI_DESCRIPTOR *Ppi, UINTN Kind) {
  // The count is taken once because a callback may register more while the loop runs; those
  // entries land behind Registered.
  UINTN Registered = Foundation->NotificationCount;
  for (UINTN Index = 0; Index < Registered; Index++) {
    const EFI_PEI_NOTIFY_DESCRIPTOR *Notification = Foundation->Notifications[Index];
    if ((Notification->Flags & Kind) != 0 && SameGuid(Notification->Guid, Ppi->Guid)) {
      Notify(Foundation, Notification, Ppi);
    }
  }
}

}  // namespace

EFI_STATUS InstallPpi(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  PEI_FOUNDATION *Foundation = FoundationOf(PeiServices);
  UINTN Count = 0;
  // The whole list is checked before any entry is stored, so a bad third entry does not leave the
  // first two installed.
  EFI_STATUS Status = CountEntries(PpiList, PEI_FOUNDATION_MAX_PPIS - Foundation->PpiCount, IsValidPpiEntry, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN First = Foundation->PpiCount;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Only the address is kept, so the caller's list must stay in place and intact for as long as
    // the foundation is used.
    Foundation->Ppis[Foundation->PpiCount++] = &PpiList[Index];
  }
  // Callbacks start once the whole list is in the table, so a callback for the first entry can
  // already locate the last. With First 3 and Count 2 only entries 3 and 4 are announced here; a
  // PPI that a callback installs is announced by its own InstallPpi.
  for (UINTN Index = First; Index < First + Count; Index++) {
    NotifyInstalled(Foundation, Foundation->Ppis[Index], EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK);
  }
  // Comes after the callbacks, so whatever they installed is already in the database when the hook
  // runs.
  if (Foundation->PpiInstalled != nullptr) {
    Foundation->PpiInstalled(Foundation->PpiInstalledContext);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReInstallPpi(PEI_SERVICES_POINTER, const EFI_PEI_PPI_DESCRIPTOR *, const EFI_PEI_PPI_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS LocatePpi(PEI_SERVICES_POINTER PeiServices, const EFI_GUID *Guid, UINTN Instance,
                     EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, void **Ppi) {
  PEI_FOUNDATION *Foundation = FoundationOf(PeiServices);
  if (Guid == nullptr || Ppi == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PEI_FOUNDATION_FAULTS &Faults = Foundation->Faults;
  // A configured status that is no error becomes EFI_NOT_FOUND; otherwise the caller would see
  // success with *Ppi never set.
  if (Faults.LocatePpiFails && SameGuid(Guid, &Faults.LocatePpiGuid)) {
    return EFI_ERROR(Faults.LocatePpiStatus) ? Faults.LocatePpiStatus : EFI_NOT_FOUND;
  }
  UINTN Seen = 0;
  for (UINTN Index = 0; Index < Foundation->PpiCount; Index++) {
    const EFI_PEI_PPI_DESCRIPTOR *Entry = Foundation->Ppis[Index];
    if (!SameGuid(Entry->Guid, Guid)) {
      continue;
    }
    // Instances count matches in installation order. For Instance 1 with matches at entries 0 and
    // 2, Seen is 0 at the first and 1 at the second, so entry 2 is returned.
    if (Seen++ == Instance) {
      if (PpiDescriptor != nullptr) {
        *PpiDescriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(Entry);
      }
      *Ppi = Entry->Ppi;
      return EFI_SUCCESS;
    }
  }
  // *Ppi is left as it was, so a caller that passes its own cached pointer, as _ProgramPrmrr does,
  // still finds it null and can look again.
  return EFI_NOT_FOUND;
}

EFI_STATUS NotifyPpi(PEI_SERVICES_POINTER PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  PEI_FOUNDATION *Foundation = FoundationOf(PeiServices);
  if (EFI_ERROR(Foundation->Faults.NotifyPpiStatus)) {
    return Foundation->Faults.NotifyPpiStatus;
  }
  UINTN Count = 0;
  EFI_STATUS Status = CountEntries(NotifyList, PEI_FOUNDATION_MAX_NOTIFICATIONS - Foundation->NotificationCount,
                                   IsValidNotifyEntry, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // Registered before any callback runs, so a PPI installed by one of the callbacks below
    // reaches these entries through InstallPpi. Installed stays fixed for the same reason:
    // following the live count would serve such a PPI twice.
    Foundation->Notifications[Foundation->NotificationCount++] = &NotifyList[Index];
  }
  // Callbacks for PPIs that are already there run now, once per installed instance.
  UINTN Installed = Foundation->PpiCount;
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_PEI_NOTIFY_DESCRIPTOR *Notification = &NotifyList[Index];
    if ((Notification->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0) {
      continue;
    }
    for (UINTN Ppi = 0; Ppi < Installed; Ppi++) {
      if (SameGuid(Notification->Guid, Foundation->Ppis[Ppi]->Guid)) {
        Notify(Foundation, Notification, Foundation->Ppis[Ppi]);
      }
    }
  }
  return EFI_SUCCESS;
}

// Serves the dispatch-kind notifications for the PPIs from DispatchFirstPpi on. The end is fixed
// at entry, so a PPI installed by one of these callbacks is not covered by this run.
void RunDispatchNotifications(PEI_FOUNDATION *Foundation) {
  UINTN Installed = Foundation->PpiCount;
  for (UINTN Index = Foundation->DispatchFirstPpi; Index < Installed; Index++) {
    NotifyInstalled(Foundation, Foundation->Ppis[Index], EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH);
  }
}

}  // namespace PeiFoundationInternal
