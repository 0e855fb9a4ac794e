// The services pointer lives in the 4 bytes below the IDT base; it is read afresh at every call.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PeiServicesTablePointerLib.h>
#include <PlatformOperations.h>

PEI_SERVICES_POINTER GetPeiServicesTablePointer() {
  // ReadIdtr into a local image: its check of the image's address cannot fail here, so SIDT is issued
  // directly and the image carries no code for a report that cannot happen.
  IA32_DESCRIPTOR Idtr;
  PlatformReadIdtr(&Idtr);
  // Read as bytes: nothing promises that the IDT base is aligned.
  PEI_SERVICES_POINTER PeiServices;
  __builtin_memcpy(&PeiServices, reinterpret_cast<const void *>(static_cast<UINTN>(Idtr.Base) - sizeof(UINTN)),
                   sizeof(PeiServices));
  ASSERT(PeiServices != ((void *) 0));
  return PeiServices;
}
