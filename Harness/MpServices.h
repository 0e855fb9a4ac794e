// The platform's MP services PPI on the emulated machine's real application processors.
//
// The first StartupAllAPs call wakes every application processor with INIT-SIPI-SIPI through the local
// APIC; each one runs a real-mode start page below 1 MiB, switches to 32-bit protected mode on the
// harness's GDT, takes a stack of its own and then sleeps (HLT) until there is work. StartupAllAPs posts
// the procedure to every processor that arrived and wakes them with an interrupt (all at once, or one after
// another for SingleThread), and returns only when each has finished it. The processors are never sent
// INIT again, so what a procedure leaves in a processor's registers (MM7, say) stays there for the next one.
// The application processors are numbered in the order of their APIC IDs, whatever order they started in.
#pragma once

#include <Ppi/MpServices.h>

namespace HarnessMp {

struct STARTUP_RECORD {
  EFI_AP_PROCEDURE Procedure;
  BOOLEAN SingleThread;
  UINT32 ProcessorsRun;
  EFI_STATUS Status;
  UINT32 DeepestStack;  // bytes of stack the procedure used, on the application processor that used most
};

inline constexpr UINT32 MaxStartupRecords = 8;

// Counts the processors and prepares the PPI; wakes nothing yet.
void Initialize();

// The processors QEMU started, the boot processor included.
UINT32 ProcessorCount();

// The PPI and its one-entry descriptor list, for InstallPpi.
EFI_PEI_MP_SERVICES_PPI *Ppi();
const EFI_PEI_PPI_DESCRIPTOR *PpiList();

// After the first StartupAllAPs: how many application processors arrived, and the APIC ID of the n-th
// (0-based, in ascending APIC ID order).
UINT32 ArrivedCount();
UINT32 ApicIdOf(UINT32 ApplicationProcessor);

// The n-th application processor (0-based) of the calling one, or -1 on the boot processor.
INT32 CurrentApplicationProcessor();

// What the PPI answers, once, when told to break its contract: the status of a device error, though every
// application processor ran the procedure.
inline constexpr EFI_STATUS BrokenAnswer = 0x80000007;
// The next StartupAllAPs runs the procedure as ever, then answers BrokenAnswer.
void AnswerNextBroadcastWrongly();

// Every StartupAllAPs call so far.
UINT32 StartupCount();
const STARTUP_RECORD &Startup(UINT32 Index);

}  // namespace HarnessMp
