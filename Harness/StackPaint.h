// Stack painting on the boot processor: the free part of the stack is filled with a pattern before a
// call and searched afterwards for the lowest word the call overwrote.
#pragma once

#include <Base.h>

namespace StackPaint {

// Runs Call(Context) and returns how many bytes of stack it used below the caller's stack pointer:
// the frames of the called code and of everything it called in turn.
UINT32 MeasureCall(void (*Call)(void *Context), void *Context);

// From now on MeasureCall runs its calls on the stack [Bottom, Top) (painted whole) instead of the boot
// processor's own; Top 0 goes back to that.
void UseStack(UINT32 Bottom, UINT32 Top);

}  // namespace StackPaint
