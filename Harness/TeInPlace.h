// Runs a TE (Terse Executable) image for IA32 where it lies, as a PEI Foundation runs a pre-memory PEIM in
// place from a memory-mapped volume: nothing is copied or written. The image must have been prepared for
// that address (FfsBuild volume --base): every section's bytes at its RVA in the file and its ImageBase
// the base it runs at there, so that no base relocation is left to apply.
#pragma once

#include "TeLoader.h"

// Checks the TE file at File and describes it as it runs there. Returns false with *Reason when it is not
// a valid IA32 TE image or cannot run where it lies.
bool TeRunInPlace(const UINT8 *File, UINT32 FileSize, TE_LOADED_IMAGE *Image, const char **Reason);
