// A module that keeps its PPI and notify descriptors in pool memory, a GUID HOB of the list, as modules do
// that build them at run time. Installed and registered before permanent memory, they must be found where
// the HOB list went: the PEI Foundation's database follows what it moves, though nobody fixes the
// pointers that the module itself keeps.
#pragma once

#include <PeiFoundation.h>

namespace PoolPeer {

// Creates the HOB, writes both descriptors into it, installs the PPI and registers the notification.
void InstallBeforeMemory(PEI_SERVICES_POINTER PeiServices);

// After permanent memory: the PPI located through its moved descriptor, and the notification called
// through its moved descriptor when the PPI it waits for is installed now.
void CheckAfterMemory(PEI_SERVICES_POINTER PeiServices);

}  // namespace PoolPeer
