// A PEI Foundation on the host: the foundation object with its memory areas (an IDT area, temporary
// memory for the HOB list, permanent memory to move it to) and the simulated IDTR pointing at the IDT,
// so that the module finds the services pointer below the IDT base as it would on the board.
//
//   Bench::HostPeiFoundation Pei;                   // IDTR now set; an empty HOB list, no PPIs
//   Pei.Dispatch(ModuleEntryPoint);                 // the module runs with Pei.PeiServices()
//   Pei.LocatePpi(&gAdapterPpiGuid, &Ppi);          // as a consumer would
//   Pei.Faults().CreateHobStatus = EFI_OUT_OF_RESOURCES;
//   Pei.InstallPermanentMemory();                   // HOB list moves, notifications run
//
// The last instance made owns the simulated IDTR; the destructor clears it if it still points at this
// instance's IDT. Make it after anything that resets the simulated machine (Bench::SerialCapture does):
// a reset clears the IDTR.
#pragma once

#include <PeiFoundation.h>

#include <vector>

namespace Bench {

class HostPeiFoundation {
 public:
  static constexpr UINTN DefaultTemporaryMemorySize = 0x4000;
  static constexpr UINTN DefaultPermanentMemorySize = 0x10000;

  explicit HostPeiFoundation(UINTN TemporaryMemorySize = DefaultTemporaryMemorySize,
                             UINTN PermanentMemorySize = DefaultPermanentMemorySize);
  HostPeiFoundation(const HostPeiFoundation &) = delete;
  HostPeiFoundation &operator=(const HostPeiFoundation &) = delete;
  ~HostPeiFoundation();

  PEI_FOUNDATION *Foundation() { return &State; }
  PEI_SERVICES_POINTER PeiServices() { return PeiFoundationServices(&State); }
  const EFI_PEI_SERVICES *Services() { return *PeiServices(); }
  PEI_FOUNDATION_FAULTS &Faults() { return State.Faults; }
  // What installing permanent memory does with the services and the areas given up.
  PEI_FOUNDATION_MIGRATION &Migration() { return State.Migration; }

  // Dispatches EntryPoint with FileHandle (a recognisable dummy by default) and the services pointer.
  EFI_STATUS Dispatch(EFI_PEIM_ENTRY_POINT2 EntryPoint, EFI_PEI_FILE_HANDLE FileHandle = DefaultFileHandle());
  static EFI_PEI_FILE_HANDLE DefaultFileHandle() { return reinterpret_cast<EFI_PEI_FILE_HANDLE>(0x00F1E000); }

  // The services, called through the table as a module would.
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList);
  EFI_STATUS LocatePpi(const EFI_GUID *Guid, void **Ppi, UINTN Instance = 0,
                       EFI_PEI_PPI_DESCRIPTOR **Descriptor = nullptr);
  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
  EFI_STATUS CreateHob(UINT16 Type, UINT16 Length, void **Hob);

  // Moves the HOB list into the permanent memory area (and the services, as Migration() says).
  EFI_STATUS InstallPermanentMemory();

  // The current HOB list: its PHIT, and every HOB from the PHIT to the end-of-list HOB included.
  EFI_HOB_HANDOFF_INFO_TABLE *Phit() { return static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(PeiFoundationHobList(&State)); }
  std::vector<EFI_HOB_GENERIC_HEADER *> Hobs();
  // Creates a GUID extension HOB of HobLength bytes named Guid, its data filled with Fill.
  EFI_HOB_GUID_TYPE *AddGuidHob(const EFI_GUID &Guid, UINT16 HobLength, UINT8 Fill = 0);

  UINT8 *TemporaryMemory() { return reinterpret_cast<UINT8 *>(TemporaryArea.data()); }
  UINTN TemporaryMemorySize() const { return static_cast<UINTN>(TemporaryArea.size() * sizeof(UINT64)); }
  UINT8 *PermanentMemory() { return reinterpret_cast<UINT8 *>(PermanentArea.data()); }
  UINTN PermanentMemorySize() const { return static_cast<UINTN>(PermanentArea.size() * sizeof(UINT64)); }
  UINT8 *IdtBase() { return State.IdtBase; }

 private:
  // 8-byte aligned storage of the areas.
  std::vector<UINT64> IdtArea;
  std::vector<UINT64> TemporaryArea;
  std::vector<UINT64> PermanentArea;
  PEI_FOUNDATION State;
};

}  // namespace Bench
