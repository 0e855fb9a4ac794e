// The services pointer lives in the 4 bytes below the IDT base; it is read afresh at every call.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PeiServicesTablePointerLib.h>

PEI_SERVICES_POINTER GetPeiServicesTablePointer() {
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  PEI_SERVICES_POINTER PeiServices = 
      *reinterpret_cast<PEI_SERVICES_POINTER *>(static_cast<UINTN>(Idtr.Base) - sizeof(UINTN));
  ASSERT(PeiServices != ((void *) 0));
  return PeiServices;
}
