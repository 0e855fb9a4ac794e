// A watch on the boot processor for a module that halts after an assertion report, as the assertion halt
// byte may ask: while it runs, the local APIC's timer interrupts the boot processor every few milliseconds,
// and a processor found again and again at a PAUSE loop inside a loaded image has halted there (the
// module's CpuDeadLoop). The harness then reports the halt, checked against what port 0xC8A asks, and ends
// the boot with its verdict, instead of waiting for the time limit.
//
// Each tick leaves an interrupt frame below the stack pointer of whatever it interrupts, so the stack
// figures of a boot that is watched can come out a little deeper than the code's own use.
#pragma once

#include <Base.h>

namespace HaltWatch {

// Reads the assertion halt byte as the module reads it and starts the watch.
void Start();

// Whether the module is to halt after an assertion report (port 0xC8A, bit 7 clear and bit 6 set).
bool HaltAsked();

// Stops the watch; a halt is no longer detected.
void Stop();

}  // namespace HaltWatch
