// The map of a volume that FfsBuild wrote: where each file lies and, for a PEIM, where its TE image runs.
#pragma once

#include "FfsImage.h"

#include <string>

namespace FfsImage {

// The map of Volume, which BuildVolume built from Layout: a line for the volume (its size, and its
// address when Layout has a base), a line of column names, then one line per file in the volume's order,
// its columns separated by spaces: offset, address (or "-"), size, type (PEIM, RAW, FREEFORM, PAD or
// 0xNN), name, and for a PEIM its TE image's base and entry point (addresses, or "-" without a base) and
// the name of its user-interface section, which is the rest of the line ("-" for none or another file).
std::string VolumeMap(const Bytes &Volume, const VOLUME_LAYOUT &Layout);

}  // namespace FfsImage
