// The consumer of the adapter PPI: it locates the PPI like any module, checks what the entry left in it, and
// calls _ProgramPrmrr before the reserved-memory provider exists, after the provider installed its PPI (when
// the scenario has one) and once more, then the two services that answer EFI_UNSUPPORTED.
#pragma once

#include <PeiFoundation.h>

#include "ScenarioOptions.h"
#include "TeLoader.h"

void PlayConsumer(PEI_SERVICES_POINTER PeiServices, const TE_LOADED_IMAGE &Image, const SCENARIO_OPTIONS &Options);
