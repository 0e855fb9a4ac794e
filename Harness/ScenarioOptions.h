// What the scenario that BootQemu.sh passes (QEMU's firmware configuration file opt/corvale/scenario) asks
// the harness to do. BootQemu.sh writes it from values that Harness/BootOptions.sh has checked, so the
// words here are exactly those values; a word the harness does not know means that the script and the
// harness disagree, and fails a check.
#pragma once

#include <Base.h>

enum class MP_SERVICES_TIMING { BeforeMemory, AfterMemory, Never };

struct SCENARIO_OPTIONS {
  MP_SERVICES_TIMING MpServices;
  bool ProviderPresent;
  bool ProviderLate;  // present, but it installs its PPI only after permanent memory
  // The PEI Foundation's behaviours (all false: "shadowed", the TE loaded and relocated into RAM).
  bool InPlace;   // the TE runs where it lies in flash
  bool Moving;    // the services table moves with permanent memory; what was given up is poisoned
  bool NoShadow;     // a services table of a revision before RegisterForShadow
  bool ShadowFails;  // a RegisterForShadow that answers EFI_OUT_OF_RESOURCES
  // The platform reports the firmware volume only once permanent memory is installed, so the module is
  // dispatched for the first time then.
  bool DispatchAfterMemory;
  // The address of the integrator's own firmware volume, which lies in flash right below the harness's
  // image; 0: the flash is the build's, one volume that holds the module and, as its top file, the harness.
  UINT32 VolumeBase;
  // The MP services PPI answers the module's broadcast with a device error after running it.
  bool MpAnswersError;
};

// Reads "mp=early|late|never", "provider=present|absent|late", "dispatch=before-memory|after-memory",
// "foundation=" followed by behaviours joined by commas, each at most once (shadowed or in-place, moving,
// no-shadow or shadow-fails), "volume=0x" followed by 8 hexadecimal digits, and "mp-answer=device-error"
// (defaults: early, present, before-memory, shadowed, the build's flash, a sound MP services PPI). Words
// without '=' are skipped; an unknown option or value makes *UnknownOption point at it.
SCENARIO_OPTIONS ParseScenarioOptions(const char *CommandLine, const char **UnknownOption);

const char *MpServicesTimingName(MP_SERVICES_TIMING Timing);
