// QEMU's firmware configuration device (I/O ports 0x510 and 0x511): the harness asks it how many
// processors the machine was started with, and reads the scenario that BootQemu.sh passes as a named file
// (-fw_cfg name=opt/corvale/scenario,string=...).
#pragma once

#include <Base.h>

namespace FirmwareConfig {

// The number of processors QEMU started (-smp), or 0 when the device does not answer.
UINT32 ProcessorCount();

// Copies the named file into Buffer, at most Size - 1 bytes, and ends the copy with a 0 byte. Returns
// false (Buffer holding an empty text) when the device does not answer or holds no file of that name.
bool ReadTextFile(const char *Name, char *Buffer, UINTN Size);

}  // namespace FirmwareConfig
