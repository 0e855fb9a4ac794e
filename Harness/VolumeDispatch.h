// The PEI dispatcher of the harness's PEI Foundation at work on the flash: it walks the boot firmware
// volume (its header and checksum, each file's header checksum, state and size), takes the PEIM files, and
// dispatches each one whose dependency expression holds against the installed PPIs; one that waits is
// tried again after each installation. The harness's hooks load a PEIM's TE section into temporary memory
// with its relocations (or run it in place), load a PEIM that registered for shadowing again into pages of
// permanent memory, call its entry point on a freshly painted stack, and print every step.
#pragma once

#include <PeiFoundation.h>

#include "TeLoader.h"

namespace VolumeDispatch {

// The user-interface name of the module's PEIM file.
inline constexpr const char *ModuleName = "Corvale";

// Sets up the dispatcher on the foundation (after PeiFoundationInitialize), so that every later
// installation of a PPI retries the PEIMs that wait.
void Initialize(PEI_FOUNDATION *Foundation);

// Has every PEIM run where it lies in flash instead of loading it into RAM; its entry point is then
// expected to return ExpectedEntryStatus.
void RunInPlace(EFI_STATUS ExpectedEntryStatus);

// Adds the volume at Base, of which Available bytes may be read, and dispatches what can be. False when
// the volume was refused.
bool DispatchVolume(UINT32 Base, UINT32 Available);

// The image of the module's PEIM (named ModuleName) once it was loaded and dispatched, or null.
const TE_LOADED_IMAGE *DispatchedModule();

// Whether the volume holds a PEIM named ModuleName, dispatched or not.
bool ModuleInVolume();

// The image of the module shadowed into permanent memory after it registered for that, or null.
const TE_LOADED_IMAGE *ShadowedModule();

// Asks the foundation's RegisterForShadow what PI has it answer for the shadowed PEIM's file (already
// started) and for a handle that is no PEIM's (not found), and checks the answers.
void CheckShadowAnswers(PEI_SERVICES_POINTER PeiServices);

// The user-interface name of the loaded image whose memory holds Address, with that image's base (what its
// RVAs are relative to); null when no image holds it.
const char *ImageHolding(UINT32 Address, UINT32 *RuntimeBase);

// Reports every PEIM still waiting as never dispatched.
void Finish();

}  // namespace VolumeDispatch
