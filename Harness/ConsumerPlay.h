// The consumer of the adapter PPI: it locates the PPI like any module, checks what the entry left in it, and
// calls _ProgramPrmrr before the reserved-memory provider exists, after the provider installed its PPI (when
// the scenario has one) and once more, then the two services that answer EFI_UNSUPPORTED. When the provider
// comes only after permanent memory, the second and third calls are made then.
#pragma once

#include <PeiFoundation.h>

#include "ScenarioOptions.h"
#include "TeLoader.h"

// AfterMemory: the consumer plays only once permanent memory is installed (the adapter PPI came then), so a
// provider that comes late is there already.
void PlayConsumer(PEI_SERVICES_POINTER PeiServices, const TE_LOADED_IMAGE &Image, const SCENARIO_OPTIONS &Options,
                  bool AfterMemory);

// A consumer that finds no adapter PPI: LocatePpi answers EFI_NOT_FOUND, the expected result, for the
// reason Why. When is appended to the part's heading.
void CheckNoAdapterPpi(PEI_SERVICES_POINTER PeiServices, const char *When, const char *Why);

// With a provider that comes late, after permanent memory: it installs its PPI and the consumer calls
// _ProgramPrmrr twice more.
void PlayConsumerAfterMemory(PEI_SERVICES_POINTER PeiServices, const SCENARIO_OPTIONS &Options);
