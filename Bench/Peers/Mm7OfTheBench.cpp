// CConsumerReadMm7 of the consumer written in C, on the bench: MM7 of the simulated processor that this
// thread plays, read through the same platform operation as the module's.
#include "AdapterPpiConsumerInC.h"

#include <PlatformOperations.h>

extern "C" UINT64 CConsumerReadMm7(void) {
  MM7_VALUE Value = 0;
  PlatformStoreMm7(&Value);
  return Value;
}
