// HOB lists laid out byte by byte, at any offset and with any lengths (damaged ones included), served by
// a small services table of their own whose GetHobList answers the list and whose pointer sits below
// an IDT that the simulated IDTR points at.
#pragma once

#include <Pi/PiPeiCis.h>
#include <Pi/PiHob.h>

#include <SimulatedMachine.h>

#include "GuardedMemory.h"

#include <cstring>
#include <vector>

class HandBuiltHobList {
 public:
  static constexpr UINTN Capacity = 4096;

  // The list starts Offset bytes past an 8-byte boundary.
  explicit HandBuiltHobList(UINTN Offset = 0) : Storage(Capacity / 8 + 1), Start(Bytes() + Offset), Used(0) {
    Current = this;
    Services.Hdr.Signature = PEI_SERVICES_SIGNATURE;
    Services.GetHobList = &HandBuiltHobList::GetHobList;
    ServicesPointer = &Services;
    Idt[0] = reinterpret_cast<UINTN>(&ServicesPointer);
    IA32_DESCRIPTOR Idtr{};
    Idtr.Limit = sizeof(Idt) - sizeof(Idt[0]) - 1;
    Idtr.Base = reinterpret_cast<UINTN>(&Idt[1]);
    Simulated::Machine::Instance().SetIdtr(Idtr);
  }
  HandBuiltHobList(const HandBuiltHobList &) = delete;
  HandBuiltHobList &operator=(const HandBuiltHobList &) = delete;
  ~HandBuiltHobList() {
    Current = nullptr;
    Simulated::Machine::Instance().SetIdtr(IA32_DESCRIPTOR{});
  }

  // A HOB of any type and length; the bytes after its header are filled with 0x5C. A length below 8 (a
  // damaged HOB) still takes the 8 bytes of its header, so that the next HOB does not overwrite it.
  UINT8 *Add(UINT16 Type, UINT16 Length) {
    UINT8 *Hob = Start + Used;
    std::memset(Hob, 0x5C, Length < 8 ? 8 : Length);
    std::memcpy(Hob, &Type, sizeof(Type));
    std::memcpy(Hob + 2, &Length, sizeof(Length));
    std::memset(Hob + 4, 0, 4);
    Used += Length < 8 ? 8 : Length;
    return Hob;
  }
  UINT8 *AddGuid(const EFI_GUID &Name, UINT16 Length = 32) {
    UINT8 *Hob = Add(EFI_HOB_TYPE_GUID_EXTENSION, Length);
    std::memcpy(Hob + 8, &Name, sizeof(Name));
    return Hob;
  }
  UINT8 *End() { return Add(EFI_HOB_TYPE_END_OF_HOB_LIST, 8); }

  void *Head() { return Start; }
  UINTN Size() const { return Used; }

  // Moves the list into Memory (exactly Size() bytes), so that its last byte touches the guard page;
  // GetHobList then answers the moved list.
  void MoveInto(GuardedMemory &Memory) { Start = Memory.Place(Start, Used); }
  // What GetHobList answers besides the list.
  EFI_STATUS GetHobListStatus = EFI_SUCCESS;
  BOOLEAN GetHobListWritesList = TRUE;

 private:
  static EFI_STATUS GetHobList(PEI_SERVICES_POINTER, void **HobList) {
    if (Current->GetHobListWritesList) {
      *HobList = Current->Start;
    }
    return Current->GetHobListStatus;
  }
  UINT8 *Bytes() { return reinterpret_cast<UINT8 *>(Storage.data()); }

  static inline HandBuiltHobList *Current = nullptr;
  std::vector<UINT64> Storage;
  UINT8 *Start;
  UINTN Used;
  EFI_PEI_SERVICES Services{};
  const EFI_PEI_SERVICES *ServicesPointer = nullptr;
  UINTN Idt[1 + 64]{};
};
