// The PEI services pointer, kept by the PEI Foundation in the 4 bytes below the IDT base.
#pragma once

#include <Pi/PiPeiCis.h>

PEI_SERVICES_POINTER GetPeiServicesTablePointer();
