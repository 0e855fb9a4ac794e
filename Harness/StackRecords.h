// The stack depth of every call the boot makes into the module, measured on a freshly painted stack and
// listed in the report with the deepest.
#pragma once

#include <Base.h>

#include "StackPaint.h"

namespace StackRecords {

// HarnessFramesToo: the depth includes frames of the harness's own (a call into the module made from
// inside the measured one); it is listed but is not the module's.
void Record(UINT32 Used, const char *During, bool HarnessFramesToo = false);

// Runs Body() on a freshly painted stack and records how deep it went, as "during" During.
template <typename BODY>
void Measured(const char *During, BODY &&Body, bool HarnessFramesToo = false) {
  Record(StackPaint::MeasureCall([](void *Context) { (*static_cast<BODY *>(Context))(); }, &Body), During,
         HarnessFramesToo);
}

// The "== Stack ==" part of the report.
void Report();

}  // namespace StackRecords
