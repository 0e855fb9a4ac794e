// After the module's broadcast: what it asked of the MP services PPI, then a read-back on every application
// processor at once, a rendezvous that only processors running in parallel pass, the x87 tag word (no MMX
// state left) and MM7, which must equal the boot processor's.
#pragma once

#include "TeLoader.h"

// MpAnswersError: the MP services PPI answered the module's broadcast with EFI_DEVICE_ERROR after running it.
void ReportBroadcast(const TE_LOADED_IMAGE &Image, bool MpAnswersError);
