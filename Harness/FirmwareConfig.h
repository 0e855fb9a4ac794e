// QEMU's firmware configuration device (I/O ports 0x510 and 0x511): the harness asks it how many
// processors the machine was started with.
#pragma once

#include <Base.h>

namespace FirmwareConfig {

// The number of processors QEMU started (-smp), or 0 when the device does not answer.
UINT32 ProcessorCount();

}  // namespace FirmwareConfig
