// What the kernel command line (QEMU -append) asks the scenario to do.
#pragma once

#include <Base.h>

enum class MP_SERVICES_TIMING { BeforeMemory, AfterMemory, Never };

struct SCENARIO_OPTIONS {
  MP_SERVICES_TIMING MpServices;
  bool ProviderPresent;
};

// Reads "mp=early|late|never" and "provider=present|absent" (defaults: early, present). Words without
// '=' (QEMU puts the kernel's file name first) are skipped; an unknown option makes *UnknownOption
// point at it.
SCENARIO_OPTIONS ParseScenarioOptions(const char *CommandLine, const char **UnknownOption);

const char *MpServicesTimingName(MP_SERVICES_TIMING Timing);
