// The PEI Foundation's PPI database and notifications, fed descriptor lists of any flags, GUIDs and
// lengths: InstallPpi, NotifyPpi, LocatePpi, and dispatches (nested up to two deep) inside which the
// same calls happen. Each list is an allocation of exactly its entries. GUIDs come in three values, each
// held twice at different addresses, or are null.
//
// A list ends at its entry flagged as the last one, and nothing else tells its length: a list without
// that flag is read past its end (the caller's fault, as for any PEI Foundation). The lists made here
// therefore always flag their last entry; the flag may also stand earlier, ending the list there.
//
// Oracle, against a model of the database written from the foundation's description: each call's status
// (EFI_INVALID_PARAMETER for a null list or a bad entry before the last, EFI_OUT_OF_RESOURCES for a list
// longer than the room left, and then nothing installed or registered); LocatePpi's PPI and descriptor
// for every GUID and instance; and every notification call, in order, with its services pointer, its
// descriptor and the PPI: a callback notification for each installation of its GUID after it was
// registered, and at its registration for each one before; a dispatch notification after the dispatch's
// entry point returns, for each installation of its GUID during that dispatch. No entry is read past the
// last one (AddressSanitizer).
#include <fuzzer/FuzzedDataProvider.h>

#include <HostPeiFoundation.h>
#include <PeiFoundation.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCheck.h"

namespace {

constexpr UINTN Last = EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN Callback = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;
constexpr UINTN DispatchKind = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH;

struct CALL {
  const EFI_PEI_SERVICES **PeiServices;
  const EFI_PEI_NOTIFY_DESCRIPTOR *Notification;
  void *Ppi;
  bool operator==(const CALL &Other) const {
    return PeiServices == Other.PeiServices && Notification == Other.Notification && Ppi == Other.Ppi;
  }
};

struct MODEL {
  std::vector<const EFI_PEI_PPI_DESCRIPTOR *> Ppis;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Notifications;
};

class SESSION {
 public:
  explicit SESSION(FuzzedDataProvider &Input) : Input(Input) {
    for (unsigned Value = 0; Value < 3; ++Value) {
      for (unsigned Copy = 0; Copy < 2; ++Copy) {
        Guids.emplace_back(new EFI_GUID{0x5050A000u + Value, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, static_cast<UINT8>(Value)}});
      }
    }
    Current = this;
  }
  ~SESSION() { Current = nullptr; }

  void Run(unsigned Depth) {
    const unsigned Count = Input.ConsumeIntegralInRange<unsigned>(1, Depth == 0 ? 24 : 6);
    for (unsigned Step = 0; Step < Count && Input.remaining_bytes() > 0; ++Step) {
      switch (Input.ConsumeIntegralInRange<unsigned>(0, Depth < 2 ? 3 : 2)) {
        case 0: Install(); break;
        case 1: Notify(); break;
        case 2: Locate(); break;
        default: Dispatch(Depth); break;
      }
    }
  }

  void CheckEveryLocation() {
    for (const std::unique_ptr<EFI_GUID> &Guid : Guids) {
      for (UINTN Instance = 0; Instance <= Model.Ppis.size(); ++Instance) {
        CheckLocate(Guid.get(), Instance);
      }
    }
  }

 private:
  const EFI_GUID *AnyGuid() {
    const unsigned Choice = Input.ConsumeIntegralInRange<unsigned>(0, 12);
    return Choice < Guids.size() ? Guids[Choice].get() : Choice == 12 ? nullptr : Guids[Choice % 3 * 2].get();
  }

  // Flags that are mostly right for the list, sometimes any; the last entry always carries Last.
  UINTN FlagsFor(UINTN Right, bool IsLastEntry) {
    const UINT8 Kind = Input.ConsumeIntegral<UINT8>();
    UINTN Flags = Kind < 200 ? Right : Kind < 240 ? (Kind & 0x71) : Input.ConsumeIntegral<UINT32>();
    if (Kind % 16 == 3) {
      Flags |= Last;  // ends the list early
    }
    return IsLastEntry ? Flags | Last : Flags;
  }

  static bool SameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
    return std::memcmp(First, Second, sizeof(EFI_GUID)) == 0;
  }

  // The status the foundation owes a list: its entries up to the last one must be valid and fit.
  template <typename DESCRIPTOR, typename VALID>
  EFI_STATUS Expected(const DESCRIPTOR *List, UINTN Room, VALID IsValid, UINTN *Count) {
    for (UINTN Index = 0;; ++Index) {
      if (Index == Room) {
        return EFI_OUT_OF_RESOURCES;
      }
      if (!IsValid(List[Index])) {
        return EFI_INVALID_PARAMETER;
      }
      if ((List[Index].Flags & Last) != 0) {
        *Count = Index + 1;
        return EFI_SUCCESS;
      }
    }
  }

  void NotifyInstalledModel(const EFI_PEI_PPI_DESCRIPTOR *Ppi, UINTN Kind) {
    for (const EFI_PEI_NOTIFY_DESCRIPTOR *Notification : Model.Notifications) {
      if ((Notification->Flags & Kind) != 0 && SameGuid(Notification->Guid, Ppi->Guid)) {
        Expect(Notification, Ppi->Ppi);
      }
    }
  }

  void Expect(const EFI_PEI_NOTIFY_DESCRIPTOR *Notification, void *Ppi) {
    ExpectedCalls.push_back({Pei.PeiServices(), Notification, Ppi});
  }

  void Install() {
    const bool NullList = Input.ConsumeIntegral<UINT8>() == 0;
    const UINTN Length = Input.ConsumeIntegralInRange<UINTN>(1, 40);
    std::unique_ptr<EFI_PEI_PPI_DESCRIPTOR[]> List(new EFI_PEI_PPI_DESCRIPTOR[Length]);
    for (UINTN Index = 0; Index < Length; ++Index) {
      List[Index].Flags = FlagsFor(EFI_PEI_PPI_DESCRIPTOR_PPI, Index + 1 == Length);
      List[Index].Guid = AnyGuid();
      List[Index].Ppi = reinterpret_cast<void *>(0x00A00000 + 0x100 * PpiTokens++);
    }
    UINTN Count = 0;
    const EFI_STATUS Want =
        NullList ? EFI_INVALID_PARAMETER
                 : Expected(List.get(), PEI_FOUNDATION_MAX_PPIS - Model.Ppis.size(),
                            [](const EFI_PEI_PPI_DESCRIPTOR &Entry) {
                              return (Entry.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 &&
                                     (Entry.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) == 0 && Entry.Guid != nullptr;
                            },
                            &Count);
    if (Want == EFI_SUCCESS) {
      const size_t First = Model.Ppis.size();
      for (UINTN Index = 0; Index < Count; ++Index) {
        Model.Ppis.push_back(&List[Index]);
      }
      for (size_t Index = First; Index < Model.Ppis.size(); ++Index) {
        NotifyInstalledModel(Model.Ppis[Index], Callback);
      }
    }
    const EFI_STATUS Status = Pei.InstallPpi(NullList ? nullptr : List.get());
    FUZZ_CHECK(Status == Want, "InstallPpi of %u entries: 0x%X, expected 0x%X", unsigned(Length), Status, Want);
    CheckCalls();
    Lists.push_back(std::move(List));
  }

  void Notify() {
    const bool NullList = Input.ConsumeIntegral<UINT8>() == 0;
    const UINTN Length = Input.ConsumeIntegralInRange<UINTN>(1, 40);
    std::unique_ptr<EFI_PEI_NOTIFY_DESCRIPTOR[]> List(new EFI_PEI_NOTIFY_DESCRIPTOR[Length]);
    for (UINTN Index = 0; Index < Length; ++Index) {
      const UINTN Right = Input.ConsumeBool() ? Callback : Input.ConsumeBool() ? DispatchKind : Callback | DispatchKind;
      List[Index].Flags = FlagsFor(Right, Index + 1 == Length);
      List[Index].Guid = AnyGuid();
      List[Index].Notify = Input.ConsumeIntegral<UINT8>() == 0 ? nullptr : &SESSION::Record;
    }
    UINTN Count = 0;
    const EFI_STATUS Want =
        NullList ? EFI_INVALID_PARAMETER
                 : Expected(List.get(), PEI_FOUNDATION_MAX_NOTIFICATIONS - Model.Notifications.size(),
                            [](const EFI_PEI_NOTIFY_DESCRIPTOR &Entry) {
                              return (Entry.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 &&
                                     (Entry.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 && Entry.Guid != nullptr &&
                                     Entry.Notify != nullptr;
                            },
                            &Count);
    if (Want == EFI_SUCCESS) {
      for (UINTN Index = 0; Index < Count; ++Index) {
        Model.Notifications.push_back(&List[Index]);
      }
      for (UINTN Index = 0; Index < Count; ++Index) {
        if ((List[Index].Flags & Callback) == 0) {
          continue;
        }
        for (const EFI_PEI_PPI_DESCRIPTOR *Ppi : Model.Ppis) {
          if (SameGuid(List[Index].Guid, Ppi->Guid)) {
            Expect(&List[Index], Ppi->Ppi);
          }
        }
      }
    }
    const EFI_STATUS Status = Pei.NotifyPpi(NullList ? nullptr : List.get());
    FUZZ_CHECK(Status == Want, "NotifyPpi of %u entries: 0x%X, expected 0x%X", unsigned(Length), Status, Want);
    CheckCalls();
    NotifyLists.push_back(std::move(List));
  }

  void CheckLocate(const EFI_GUID *Guid, UINTN Instance) {
    const EFI_PEI_PPI_DESCRIPTOR *Want = nullptr;
    UINTN Seen = 0;
    for (const EFI_PEI_PPI_DESCRIPTOR *Ppi : Model.Ppis) {
      if (SameGuid(Ppi->Guid, Guid) && Seen++ == Instance) {
        Want = Ppi;
        break;
      }
    }
    void *Ppi = reinterpret_cast<void *>(1);
    EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
    const EFI_STATUS Status = Pei.LocatePpi(Guid, &Ppi, Instance, &Descriptor);
    if (Want == nullptr) {
      FUZZ_CHECK(Status == EFI_NOT_FOUND && Ppi == reinterpret_cast<void *>(1),
                 "LocatePpi of instance %u: 0x%X where there is none", unsigned(Instance), Status);
    } else {
      FUZZ_CHECK(Status == EFI_SUCCESS && Ppi == Want->Ppi && Descriptor == Want,
                 "LocatePpi of instance %u: 0x%X, not the installed entry", unsigned(Instance), Status);
    }
  }

  void Locate() {
    const EFI_GUID *Guid = AnyGuid();
    const UINTN Instance = Input.ConsumeIntegralInRange<UINTN>(0, 4);
    if (Guid == nullptr) {
      void *Ppi = nullptr;
      FUZZ_CHECK(Pei.LocatePpi(nullptr, &Ppi, Instance) == EFI_INVALID_PARAMETER, "LocatePpi of a null GUID");
      return;
    }
    CheckLocate(Guid, Instance);
  }

  void Dispatch(unsigned Depth) {
    const size_t First = Model.Ppis.size();
    NestedDepth = Depth + 1;
    const EFI_STATUS Status = Pei.Dispatch(&SESSION::Entry);
    FUZZ_CHECK(Status == EFI_WARN_STALE_DATA, "the dispatch returned 0x%X, not its entry point's status", Status);
    for (size_t Index = First; Index < Model.Ppis.size(); ++Index) {
      NotifyInstalledModel(Model.Ppis[Index], DispatchKind);
    }
    CheckCalls();
  }

  static EFI_STATUS Entry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **PeiServices) {
    FUZZ_CHECK(PeiServices == Current->Pei.PeiServices(), "an entry point got another services pointer");
    const unsigned Depth = Current->NestedDepth;
    Current->Run(Depth);
    Current->NestedDepth = Depth - 1;
    return EFI_WARN_STALE_DATA;
  }

  static EFI_STATUS Record(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Notification, void *Ppi) {
    Current->Calls.push_back({const_cast<const EFI_PEI_SERVICES **>(PeiServices), Notification, Ppi});
    return EFI_SUCCESS;
  }

  void CheckCalls() {
    FUZZ_CHECK(Calls.size() == ExpectedCalls.size(), "%zu notification calls, %zu expected", Calls.size(),
               ExpectedCalls.size());
    for (size_t Index = 0; Index < Calls.size(); ++Index) {
      FUZZ_CHECK(Calls[Index] == ExpectedCalls[Index], "notification call %zu is not the expected one", Index);
    }
  }

  static inline SESSION *Current = nullptr;
  FuzzedDataProvider &Input;
  Bench::HostPeiFoundation Pei;
  MODEL Model;
  std::vector<std::unique_ptr<EFI_GUID>> Guids;
  std::vector<std::unique_ptr<EFI_PEI_PPI_DESCRIPTOR[]>> Lists;
  std::vector<std::unique_ptr<EFI_PEI_NOTIFY_DESCRIPTOR[]>> NotifyLists;
  std::vector<CALL> Calls, ExpectedCalls;
  unsigned PpiTokens = 0;
  unsigned NestedDepth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  SESSION Session(Input);
  Session.Run(0);
  Session.CheckEveryLocation();
  return 0;
}
