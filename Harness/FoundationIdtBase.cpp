// What the shared PEI Foundation asks of the machine: its RegisterForShadow, which PI gives no services
// pointer, reads IDTR to find the pointer below the IDT.
#include <Base.h>
#include <PeiFoundation.h>

UINT8 *PeiFoundationIdtBase() {
  IA32_DESCRIPTOR Idtr;
  asm volatile("sidt %0" : "=m"(Idtr));
  return reinterpret_cast<UINT8 *>(Idtr.Base);
}
