// The PEI Foundation's move to permanent memory, for memory of any size and at any address: a HOB list of
// a few HOBs of any types and lengths in temporary memory, then PeiFoundationInstallPermanentMemory into an
// allocation of exactly the size given (0 to 12 KiB, at an 8-byte boundary or 1 to 7 bytes past one), with
// the services moving or not and the areas given up filled with a poison word or the scrub fill.
// Oracle: the call succeeds exactly when the address is 8-byte aligned and the list (and the moved
// services, at the top on an 8-byte boundary) fit; a refusal changes nothing. After a move the new PHIT
// describes the memory (its top where the moved services begin), the HOBs are what they were, the old area
// holds the fill, the services pointer below the IDT is the one modules get, and through it the HOB list,
// the permanent-memory PPI and a new HOB below the moved services are found. Nothing is read or written
// outside the memory given (AddressSanitizer), and no pointer of the moved services is misaligned (UBSan).
#include <fuzzer/FuzzedDataProvider.h>

#include <HostPeiFoundation.h>
#include <PeiFoundation.h>
#include <Ppi/MemoryDiscovered.h>

#include <cstring>
#include <new>
#include <vector>

#include "FuzzCheck.h"

namespace {

constexpr UINTN TemporarySize = 0x1000;
constexpr UINTN LargestPermanentSize = 0x3000;

UINTN Address(const void *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

UINTN BelowIdt(Bench::HostPeiFoundation &Pei) {
  UINTN Value = 0;
  std::memcpy(&Value, Pei.IdtBase() - 4, sizeof(Value));
  return Value;
}

// An allocation on an 8-byte boundary.
struct MEMORY {
  explicit MEMORY(UINTN Size) : Bytes(static_cast<UINT8 *>(::operator new(Size, std::align_val_t(8)))) {}
  ~MEMORY() { ::operator delete(Bytes, std::align_val_t(8)); }
  UINT8 *Bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  Bench::HostPeiFoundation Pei(TemporarySize, 8);
  const unsigned Hobs = Input.ConsumeIntegralInRange<unsigned>(0, 12);
  for (unsigned Index = 0; Index < Hobs; ++Index) {
    void *Hob = nullptr;
    const UINT16 Type = Input.ConsumeBool() ? EFI_HOB_TYPE_GUID_EXTENSION : Input.ConsumeIntegralInRange<UINT16>(1, 0xFFFE);
    (void)Pei.CreateHob(Type, Input.ConsumeIntegralInRange<UINT16>(24, 600), &Hob);
  }
  const bool Move = Input.ConsumeBool();
  const UINT32 Poison = Input.ConsumeBool() ? Input.ConsumeIntegral<UINT32>() : 0;
  const UINTN Misalignment = Input.ConsumeIntegralInRange<UINTN>(0, 15);
  const UINTN Offset = Misalignment < 8 ? 0 : Misalignment - 7;  // mostly aligned; 1 to 7 bytes off
  const UINTN MemorySize = Input.ConsumeIntegralInRange<UINTN>(0, LargestPermanentSize);

  Pei.Migration().MoveServices = Move ? TRUE : FALSE;
  Pei.Migration().PoisonWord = Poison;
  const EFI_HOB_HANDOFF_INFO_TABLE *OldPhit = Pei.Phit();
  const UINTN Used = static_cast<UINTN>(OldPhit->EfiFreeMemoryBottom - OldPhit->EfiMemoryBottom);
  const std::vector<UINT8> Before(Pei.TemporaryMemory(), Pei.TemporaryMemory() + TemporarySize);
  const PEI_SERVICES_POINTER OldServices = Pei.PeiServices();
  const UINTN OldBelowIdt = BelowIdt(Pei);

  // Exactly the memory given, so that AddressSanitizer sees any byte outside it; a misaligned one lies
  // Offset bytes into an allocation on an 8-byte boundary.
  MEMORY Permanent(Offset + MemorySize);
  UINT8 *Base = Permanent.Bytes + Offset;
  const UINTN Top = Address(Base) + MemorySize;
  bool Fits;
  UINTN ListTop = Top;
  if (Address(Base) % 8 != 0) {
    Fits = false;
  } else if (Move) {
    Fits = MemorySize >= sizeof(PEI_SERVICES_BLOCK) &&
           ((Top - sizeof(PEI_SERVICES_BLOCK)) & ~static_cast<UINTN>(7)) - Address(Base) >= Used;
    ListTop = MemorySize >= sizeof(PEI_SERVICES_BLOCK) ? (Top - sizeof(PEI_SERVICES_BLOCK)) & ~static_cast<UINTN>(7) : 0;
  } else {
    Fits = MemorySize >= Used;
  }

  const EFI_STATUS Status = PeiFoundationInstallPermanentMemory(Pei.Foundation(), Base, MemorySize);
  if (!Fits) {
    FUZZ_CHECK(Status == (Address(Base) % 8 != 0 ? EFI_INVALID_PARAMETER : EFI_OUT_OF_RESOURCES),
               "status 0x%X for %u bytes at 0x%X, the list %u bytes, services %s", Status, MemorySize, Address(Base),
               Used, Move ? "moving" : "staying");
    FUZZ_CHECK(std::memcmp(Pei.TemporaryMemory(), Before.data(), TemporarySize) == 0, "a refusal changed the list");
    FUZZ_CHECK(Pei.PeiServices() == OldServices && BelowIdt(Pei) == OldBelowIdt, "a refusal moved the services");
    FUZZ_CHECK(Pei.Phit() == OldPhit, "a refusal moved the list");
    return 0;
  }
  FUZZ_CHECK(Status == EFI_SUCCESS, "status 0x%X for %u bytes, the list %u bytes, services %s", Status, MemorySize,
             Used, Move ? "moving" : "staying");
  const EFI_HOB_HANDOFF_INFO_TABLE *Phit = Pei.Phit();
  FUZZ_CHECK(Address(Phit) == Address(Base), "the list is not at the memory's start");
  FUZZ_CHECK(Phit->EfiMemoryBottom == Address(Base) && Phit->EfiMemoryTop == ListTop &&
                 Phit->EfiFreeMemoryTop == ListTop && Phit->EfiFreeMemoryBottom == Address(Base) + Used,
             "the PHIT describes 0x%llX to 0x%llX, free from 0x%llX to 0x%llX", Phit->EfiMemoryBottom,
             Phit->EfiMemoryTop, Phit->EfiFreeMemoryBottom, Phit->EfiFreeMemoryTop);
  FUZZ_CHECK(std::memcmp(Base + sizeof(EFI_HOB_HANDOFF_INFO_TABLE), Before.data() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE),
                         Used - sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) == 0,
             "the HOBs changed on the move");
  for (UINTN Index = 0; Index < TemporarySize; Index++) {
    const UINT8 Fill = Poison != 0 ? static_cast<UINT8>(Poison >> (8 * ((Address(Pei.TemporaryMemory()) + Index) % 4)))
                                   : PEI_FOUNDATION_SCRUB_FILL;
    FUZZ_CHECK(Pei.TemporaryMemory()[Index] == Fill, "byte %u of the old area is 0x%02X", Index,
               Pei.TemporaryMemory()[Index]);
  }
  const UINTN Services = Address(Pei.PeiServices());
  FUZZ_CHECK(BelowIdt(Pei) == Services, "the pointer below the IDT is not the services pointer");
  if (Move) {
    FUZZ_CHECK(Services == ListTop && Services % 8 == 0 && Services + sizeof(PEI_SERVICES_BLOCK) <= Top &&
                   Services + sizeof(PEI_SERVICES_BLOCK) + 8 > Top,
               "the services at 0x%X, the memory's top 0x%X", Services, Top);
  } else {
    FUZZ_CHECK(Pei.PeiServices() == OldServices, "services that stay moved");
  }
  void *HobList = nullptr;
  FUZZ_CHECK(Pei.Services()->GetHobList(Pei.PeiServices(), &HobList) == EFI_SUCCESS && HobList == Base,
             "GetHobList answers 0x%X", Address(HobList));
  void *Ppi = nullptr;
  FUZZ_CHECK(Pei.LocatePpi(&EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, &Ppi) == EFI_SUCCESS,
             "no permanent-memory PPI through the services");
  const UINTN Free = ListTop - (Address(Base) + Used);
  if (Free >= sizeof(EFI_HOB_GUID_TYPE)) {
    void *Hob = nullptr;
    const UINT16 Length = static_cast<UINT16>(Free > 0xFFF8 ? 0xFFF8 : Free & ~static_cast<UINTN>(7));
    FUZZ_CHECK(Pei.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, Length, &Hob) == EFI_SUCCESS, "no HOB of the %u free bytes",
               Free);
    FUZZ_CHECK(Address(Hob) + Length <= ListTop, "a new HOB reaches past the list's memory");
  }
  return 0;
}
