// The stack depth of every call the boot makes into the module, measured on a freshly painted stack and
// listed in the report with the deepest.
#pragma once

#include <Base.h>

#include "StackPaint.h"

namespace StackRecords {

void Record(UINT32 Used, const char *During);

// Runs Body() on a freshly painted stack and records how deep it went, as "during" During.
template <typename BODY>
void Measured(const char *During, BODY &&Body) {
  Record(StackPaint::MeasureCall([](void *Context) { (*static_cast<BODY *>(Context))(); }, &Body), During);
}

// The "== Stack ==" part of the report.
void Report();

}  // namespace StackRecords
