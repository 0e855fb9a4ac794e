// The boot played on the emulated PC: the module is dispatched from the flash's firmware volume, a consumer
// uses the adapter PPI, the reserved-memory provider comes and goes as the options say, another
// module fills the static pointer table, permanent memory is installed and the MP services PPI
// arrives before it, after it or never. Each step's outcome is checked and reported. This file keeps the
// order of the play; each part has its own file (ConsumerPlay, TableFiller, ApRendezvous, StackRecords).
#pragma once

#include <PeiFoundation.h>

#include "ScenarioOptions.h"

void RunScenario(PEI_FOUNDATION *Foundation, const SCENARIO_OPTIONS &Options);
