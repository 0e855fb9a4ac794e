// EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI: installed by the PEI Foundation once permanent memory is in use.
#pragma once

#include <Base.h>

// F894643D-C449-42D1-8EA8-85BDD8C65BDE
inline constexpr EFI_GUID EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID = {0xF894643D, 0xC449, 0x42D1, {0x8E, 0xA8, 0x85, 0xBD, 0xD8, 0xC6, 0x5B, 0xDE}};
