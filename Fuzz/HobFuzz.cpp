// The HOB operations over damaged lists at any alignment, and HOB creation through the PEI Foundation.
// The first byte of the input picks one of the two.
//
// Walk: the input describes a list of HOBs (type, HobLength, and for GUID HOBs a name that is the wanted
// one, the wanted one with its last byte changed, or any other), laid out byte by byte at any offset from
// an 8-byte boundary in an allocation that ends exactly where the walk must stop reading: after the end
// HOB, or after the HOB that is damaged (a HobLength below 8, of which only the type and length exist; a
// GUID HOB shorter than its 24-byte header, of which only HobLength bytes exist). The walk relies on every
// HobLength (a length that leads outside the list is the PEI Foundation's to prevent), so the lengths
// laid out always lead to the next HOB.
// Oracle: FindNextGuidTypeHob from the head and FindFirstGuidHob of the wanted name find what a walk of
// the description finds; the damaged HOB that ends the walk is reported, and nothing else is; nothing
// outside the list is read (AddressSanitizer).
//
// Create: a sequence of CreatePeiHob and BuildGuidDataHob calls with any types and lengths into a small
// HOB list of the host PEI Foundation.
// Oracle: a call succeeds exactly when its length holds its type's header (a GUID HOB's 24 bytes, the
// hand-off table's 56, 8 for the others), is at most 0xFFF8 and its rounded length fits the free memory;
// a failed call gives null and one report "Hob != ((void *) 0)"; a created HOB has its type and its length
// rounded up to 8, a GUID HOB its name; the list then holds the created HOBs in order, and
// FindFirstGuidHob finds the first one of each name.
#include <fuzzer/FuzzedDataProvider.h>

#include <HostPeiFoundation.h>
#include <Library/BaseLib.h>
#include <Library/HobLib.h>
#include <SerialCapture.h>
#include <SimulatedMachine.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include <AssertionReports.h>

namespace {

constexpr UINT16 GuidType = EFI_HOB_TYPE_GUID_EXTENSION;
constexpr UINT16 EndType = EFI_HOB_TYPE_END_OF_HOB_LIST;
const EFI_GUID Wanted = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};

// A services table of its own whose GetHobList answers the list, its pointer below an IDT that the
// simulated IDTR points at.
class LIST_SERVICES {
 public:
  explicit LIST_SERVICES(void *List) {
    Current = List;
    Services.Hdr.Signature = PEI_SERVICES_SIGNATURE;
    Services.GetHobList = &LIST_SERVICES::GetHobList;
    ServicesPointer = &Services;
    Idt[0] = static_cast<UINT32>(reinterpret_cast<uintptr_t>(&ServicesPointer));
    IA32_DESCRIPTOR Idtr{};
    Idtr.Limit = sizeof(Idt) - sizeof(Idt[0]) - 1;
    Idtr.Base = static_cast<UINT32>(reinterpret_cast<uintptr_t>(&Idt[1]));
    Simulated::Machine::Instance().SetIdtr(Idtr);
  }
  ~LIST_SERVICES() { Simulated::Machine::Instance().SetIdtr(IA32_DESCRIPTOR{}); }

 private:
  static EFI_STATUS GetHobList(PEI_SERVICES_POINTER, void **HobList) {
    *HobList = Current;
    return EFI_SUCCESS;
  }
  static inline void *Current = nullptr;
  EFI_PEI_SERVICES Services{};
  const EFI_PEI_SERVICES *ServicesPointer = nullptr;
  UINT32 Idt[8] = {};
};

void Walk(FuzzedDataProvider &Input, Bench::SerialCapture &Capture) {
  const size_t Offset = Input.ConsumeIntegralInRange<size_t>(0, 7);
  std::vector<UINT8> List;
  size_t FirstGuidHob = SIZE_MAX, FirstWanted = SIZE_MAX;
  std::vector<std::string> Reports;
  for (unsigned Count = 0;; ++Count) {
    const UINT8 Kind = Count < 40 && Input.remaining_bytes() > 0 ? Input.ConsumeIntegral<UINT8>() : 0xFF;
    UINT16 Type = Kind < 128 ? GuidType : Kind < 0xF8 ? Input.ConsumeIntegral<UINT16>() : EndType;
    UINT16 Length = Kind % 16 == 1 ? Input.ConsumeIntegralInRange<UINT16>(0, 30)
                                   : Input.ConsumeIntegralInRange<UINT16>(Type == GuidType ? 24 : 8, 80);
    if (Type == EndType) {
      Length = 8;
    }
    const size_t At = List.size();
    UINT8 Header[8] = {};
    std::memcpy(Header, &Type, 2);
    std::memcpy(Header + 2, &Length, 2);
    if (Type == EndType) {
      List.insert(List.end(), Header, Header + 8);
      break;
    }
    if (Length < sizeof(EFI_HOB_GENERIC_HEADER)) {
      List.insert(List.end(), Header, Header + 4);  // only the type and the length exist
      Reports.push_back("Hob->HobLength >= sizeof (EFI_HOB_GENERIC_HEADER)");
      break;
    }
    std::vector<UINT8> Hob(Length, 0x5C);
    std::memcpy(Hob.data(), Header, 8);
    if (Type == GuidType && Length < sizeof(EFI_HOB_GUID_TYPE)) {
      List.insert(List.end(), Hob.begin(), Hob.end());
      Reports.push_back("Hob->HobLength >= sizeof (EFI_HOB_GUID_TYPE)");
      break;
    }
    if (Type == GuidType) {
      EFI_GUID Name = Wanted;
      const UINT8 Which = Input.ConsumeIntegral<UINT8>() % 4;
      if (Which == 1) {
        Name.Data4[7] ^= 1;
      } else if (Which == 2) {
        Input.ConsumeData(&Name, sizeof(Name));
      }
      std::memcpy(&Hob[8], &Name, sizeof(Name));
      if (FirstGuidHob == SIZE_MAX) {
        FirstGuidHob = At;
      }
      if (FirstWanted == SIZE_MAX && std::memcmp(&Name, &Wanted, sizeof(Name)) == 0) {
        FirstWanted = At;
      }
    }
    List.insert(List.end(), Hob.begin(), Hob.end());
  }

  std::unique_ptr<UINT8[]> Memory(new UINT8[Offset + List.size()]);
  UINT8 *Head = Memory.get() + Offset;
  std::memcpy(Head, List.data(), List.size());
  std::unique_ptr<UINT8[]> WantedCopy(new UINT8[sizeof(EFI_GUID) + 1]);
  std::memcpy(WantedCopy.get() + 1, &Wanted, sizeof(Wanted));  // the name asked for, at an odd address

  LIST_SERVICES Services(Head);
  Capture.ClearTranscripts();
  Capture.Machine().ClearPortLog();  // the machine logs every port access: kept short, not grown for ever
  const void *Next = FindNextGuidTypeHob(Head);
  const size_t ReportsOfNext = ReportedDescriptions(Capture.FixedTranscript()).size();
  Capture.ClearTranscripts();
  Capture.Machine().ClearPortLog();  // the machine logs every port access: kept short, not grown for ever
  const void *Found = FindFirstGuidHob(reinterpret_cast<const EFI_GUID *>(WantedCopy.get() + 1));
  const std::vector<std::string> Reported = ReportedDescriptions(Capture.FixedTranscript());

  FUZZ_CHECK(Next == (FirstGuidHob == SIZE_MAX ? nullptr : Head + FirstGuidHob),
             "FindNextGuidTypeHob found the HOB at %d, not at %d", Next ? int(static_cast<const UINT8 *>(Next) - Head) : -1,
             FirstGuidHob == SIZE_MAX ? -1 : int(FirstGuidHob));
  FUZZ_CHECK(ReportsOfNext == (FirstGuidHob == SIZE_MAX ? Reports.size() : 0), "FindNextGuidTypeHob reported wrongly");
  FUZZ_CHECK(Found == (FirstWanted == SIZE_MAX ? nullptr : Head + FirstWanted),
             "FindFirstGuidHob found the HOB at %d, not at %d", Found ? int(static_cast<const UINT8 *>(Found) - Head) : -1,
             FirstWanted == SIZE_MAX ? -1 : int(FirstWanted));
  FUZZ_CHECK(Reported == (FirstWanted == SIZE_MAX ? Reports : std::vector<std::string>{}),
             "FindFirstGuidHob made %zu reports, %zu expected", Reported.size(),
             FirstWanted == SIZE_MAX ? Reports.size() : size_t(0));
}

UINTN ShortestLength(UINT16 Type) {
  return Type == GuidType ? sizeof(EFI_HOB_GUID_TYPE)
                          : Type == EFI_HOB_TYPE_HANDOFF ? sizeof(EFI_HOB_HANDOFF_INFO_TABLE) : sizeof(EFI_HOB_GENERIC_HEADER);
}

UINT16 Get16(const void *At) {
  UINT16 Value;
  std::memcpy(&Value, At, 2);
  return Value;
}

void Create(FuzzedDataProvider &Input, Bench::SerialCapture &Capture) {
  Bench::HostPeiFoundation Pei(0x200 + 8 * Input.ConsumeIntegralInRange<UINTN>(0, 32));
  struct CREATED {
    UINT8 *Hob;
    UINT16 Type;
    UINT16 Length;
    bool Named;  // made by BuildGuidDataHob, with Name
    EFI_GUID Name;
  };
  std::vector<CREATED> Created;
  for (unsigned Count = 0; Count < 24 && Input.remaining_bytes() > 0; ++Count) {
    const EFI_HOB_HANDOFF_INFO_TABLE *Phit = Pei.Phit();
    const UINTN Free = static_cast<UINTN>(Phit->EfiFreeMemoryTop - Phit->EfiFreeMemoryBottom);
    const bool Guid = Input.ConsumeBool();
    const UINT16 Type = Guid ? GuidType : Input.ConsumeIntegral<UINT16>();
    EFI_GUID Name = Wanted;
    Name.Data4[7] = static_cast<UINT8>(Input.ConsumeIntegralInRange<unsigned>(0, 3));
    const UINTN DataLength = Input.ConsumeIntegralInRange<UINTN>(0, Input.ConsumeBool() ? 0xFFFF : 96);
    const UINTN Length = Guid ? 24 + DataLength : DataLength;
    const UINTN Rounded = (Length + 7) & ~UINTN(7);
    const bool Fits = Length <= 0xFFFF && Length >= ShortestLength(Type) && Length <= 0xFFF8 && Rounded <= Free;

    Capture.ClearTranscripts();
    Capture.Machine().ClearPortLog();  // the machine logs every port access: kept short, not grown for ever
    UINT8 *Hob;
    if (Guid) {
      UINT8 *Data = static_cast<UINT8 *>(BuildGuidDataHob(&Name, DataLength));
      Hob = Data == nullptr ? nullptr : Data - 24;
      FUZZ_CHECK(Data == nullptr || std::memcmp(Hob + 8, &Name, sizeof(Name)) == 0, "the GUID HOB lacks its name");
    } else {
      Hob = static_cast<UINT8 *>(CreatePeiHob(Type, static_cast<UINT16>(Length)));
    }
    const std::vector<std::string> Reported = ReportedDescriptions(Capture.FixedTranscript());
    FUZZ_CHECK((Hob != nullptr) == Fits, "type 0x%X length %u with %u free: %s", Type, unsigned(Length), unsigned(Free),
               Hob != nullptr ? "created" : "refused");
    if (Hob == nullptr) {
      const std::vector<std::string> Expected =
          Length > 0xFFFF ? std::vector<std::string>{"DataLength <= (0xFFFF - sizeof (EFI_HOB_GUID_TYPE))"}
                          : std::vector<std::string>{"Hob != ((void *) 0)"};
      FUZZ_CHECK(Reported == Expected, "a refused HOB gave %zu reports", Reported.size());
      continue;
    }
    FUZZ_CHECK(Reported.empty(), "a created HOB was reported");
    FUZZ_CHECK(Get16(Hob) == Type && Get16(Hob + 2) == Rounded, "the new HOB's header is type 0x%X length %u",
               Get16(Hob), Get16(Hob + 2));
    Created.push_back({Hob, Type, static_cast<UINT16>(Rounded), Guid, Name});
  }

  // The list: the hand-off table, the created HOBs, the end HOB; a created HOB of the end type (a caller
  // may ask for one) ends the list there.
  size_t Visible = 0;
  while (Visible < Created.size() && Created[Visible].Type != EndType) {
    ++Visible;
  }
  Created.resize(Visible);
  const std::vector<EFI_HOB_GENERIC_HEADER *> Hobs = Pei.Hobs();
  FUZZ_CHECK(Hobs.size() == Visible + 2, "the list holds %zu HOBs, %zu were created", Hobs.size() - 2, Visible);
  for (size_t Index = 0; Index < Created.size(); ++Index) {
    FUZZ_CHECK(reinterpret_cast<UINT8 *>(Hobs[Index + 1]) == Created[Index].Hob, "HOB %zu is not where it was made",
               Index);
  }
  for (UINT8 Last = 0; Last < 4; ++Last) {
    EFI_GUID Name = Wanted;
    Name.Data4[7] = Last;
    UINT8 *Expected = nullptr;
    for (const CREATED &Hob : Created) {
      if (Hob.Named && std::memcmp(&Hob.Name, &Name, sizeof(Name)) == 0) {
        Expected = Hob.Hob;
        break;
      }
    }
    // A HOB of type 4 made by CreatePeiHob carries the fill as its name, never one of these.
    FUZZ_CHECK(FindFirstGuidHob(&Name) == Expected, "FindFirstGuidHob misses the first HOB named ...%02X", Last);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static Bench::SerialCapture Capture;
  FuzzedDataProvider Input(Data, Size);
  if (Input.ConsumeBool()) {
    Walk(Input, Capture);
  } else {
    Create(Input, Capture);
  }
  return 0;
}
