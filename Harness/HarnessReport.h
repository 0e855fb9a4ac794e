// The harness's own report: text on the debug console at port 0xE9 (never on the module's UARTs),
// a tally of checks, and the verdict that ends QEMU through the isa-debug-exit device.
#pragma once

#include <Base.h>

namespace HarnessReport {

// QEMU ends with exit code (Code << 1) | 1 when Code is written to the isa-debug-exit port.
enum class EXIT_CODE : UINT8 { Passed = 0, ChecksFailed = 1, Crashed = 2 };

// printf-like: %s %c %d %u %x %X with an optional '0' flag, a width, and 'll' for 64-bit numbers;
// %r prints the name of an EFI_STATUS, %g an EFI_GUID (given by its address) as 8-4-4-4-12 digits.
void Print(const char *Format, ...);
void PrintV(const char *Format, va_list Arguments);

// Records one check and prints it as "  ok   ..." or "  FAIL ...". Returns Passed. A report with failed
// checks ends with their summary ("== Failed checks =="): each failed line under the heading of its part.
bool Check(bool Passed, const char *Format, ...);

// A line more of the last check when it failed (what was expected and what was seen), in the summary too;
// nothing when it passed.
void Detail(const char *Format, ...);
// Detail lines for the first bytes of Seen that differ from Expected, or that are not all Expected.
void DetailDifferences(const char *What, const void *Expected, const void *Seen, UINTN Length);
void DetailNotAll(const char *What, const void *Seen, UINTN Length, UINT8 Expected);

UINTN FailedChecks();

// The name of a status, for the report; null for one without a name here (%r then prints its value).
const char *StatusName(EFI_STATUS Status);

// Prints the verdict line and ends QEMU: passed only when no check failed.
[[noreturn]] void Finish();

// Ends QEMU at once with the given code (after a fault, say).
[[noreturn]] void Exit(EXIT_CODE Code);

}  // namespace HarnessReport
