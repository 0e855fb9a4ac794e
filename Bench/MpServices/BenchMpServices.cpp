/*
 * Runs MP service calls on real threads that sleep until a batch of work is posted. StartupAllAPs
 * turns a request into one batch or into a series of one-processor batches, and RunOn publishes
 * each under Lock and blocks until the chosen workers have counted Outstanding down to zero. The
 * static services find their object through the PPI pointer that the caller passes in.
 */
#include "BenchMpServices.h"

#include <SimulatedMachine.h>

#include <stdexcept>

namespace Bench {

namespace {
constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007;
}

MpServices::MpServices(UINTN ApplicationProcessors)
    : Instance{{GetNumberOfProcessors, Unsupported, StartupAllAPs, Unsupported, Unsupported, Unsupported, WhoAmI},
               this},
      PpiDescriptor{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &EFI_PEI_MP_SERVICES_PPI_GUID,
                    &Instance.Ppi} {
  // Processor 0 is the boot processor, so equality is already too many: a machine of 4 processors
  // takes at most 3 workers.
  if (ApplicationProcessors >= Simulated::Machine::MaxProcessors) {
    throw std::out_of_range("more application processors than the simulated machine has");
  }
  Workers.reserve(ApplicationProcessors);
  for (UINTN Index = 0; Index < ApplicationProcessors; ++Index) {
    // Workers is the last member declared, so the lock, the conditions and the batch fields exist
    // before a thread uses them.
    Workers.emplace_back([this, Index] { WorkerLoop(Index); });
  }
}

MpServices::~MpServices() {
  {
    std::lock_guard<std::mutex> Guard(Lock);
    // Set under the lock, so a worker cannot miss it between testing its condition and going to
    // sleep.
    Stopping = true;
  }
  WorkReady.notify_all();
  for (std::thread &Worker : Workers) {
    Worker.join();
  }
}

EFI_STATUS MpServices::Install(PEI_SERVICES_POINTER PeiServices) const {
  return (*PeiServices)->InstallPpi(PeiServices, &PpiDescriptor);
}

// The cast relies on Ppi being the first member of INSTANCE.
MpServices &MpServices::OwnerOf(EFI_PEI_MP_SERVICES_PPI *This) { return *reinterpret_cast<INSTANCE *>(This)->Owner; }

EFI_STATUS MpServices::GetNumberOfProcessors(PEI_SERVICES_POINTER, EFI_PEI_MP_SERVICES_PPI *This,
                                             UINTN *NumberOfProcessors, UINTN *NumberOfEnabledProcessors) {
  if (This == nullptr || NumberOfProcessors == nullptr || NumberOfEnabledProcessors == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NumberOfProcessors = OwnerOf(This).ApplicationProcessorCount() + 1;
  *NumberOfEnabledProcessors = *NumberOfProcessors;
  return EFI_SUCCESS;
}

EFI_STATUS MpServices::WhoAmI(PEI_SERVICES_POINTER, EFI_PEI_MP_SERVICES_PPI *This, UINTN *ProcessorNumber) {
  if (This == nullptr || ProcessorNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *ProcessorNumber = Simulated::Machine::CurrentProcessor();
  return EFI_SUCCESS;
}

EFI_STATUS MpServices::Unsupported() { return EFI_UNSUPPORTED; }

EFI_STATUS MpServices::StartupAllAPs(PEI_SERVICES_POINTER PeiServices, EFI_PEI_MP_SERVICES_PPI *This,
                                     EFI_AP_PROCEDURE Procedure, BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds,
                                     void *ProcedureArgument) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MpServices &Self = OwnerOf(This);
  // Recorded before the checks below, so refused requests appear in the history too.
  Self.History.push_back({PeiServices, Procedure, SingleThread, TimeoutInMicroSeconds, ProcedureArgument});
  // Without this, a procedure running on a worker could start a batch and wait for itself to
  // finish.
  if (Simulated::Machine::CurrentProcessor() != 0) {
    return EFI_DEVICE_ERROR;
  }
  if (Self.ForcedStatus != EFI_SUCCESS) {
    return Self.ForcedStatus;
  }
  if (Procedure == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = Self.ApplicationProcessorCount();
  if (Count == 0) {
    return EFI_NOT_STARTED;
  }
  // The bench waits for every processor however long it takes, whatever the time-out asks.
  if (SingleThread) {
    // Each batch ends before the next begins: 3 workers get [0, 1), [1, 2) and [2, 3).
    for (UINTN Index = 0; Index < Count; ++Index) {
      Self.RunOn(Index, Index + 1, Procedure, ProcedureArgument);
    }
  } else {
    Self.RunOn(0, Count, Procedure, ProcedureArgument);
  }
  return EFI_SUCCESS;
}

void MpServices::RunOn(UINTN First, UINTN Last, EFI_AP_PROCEDURE Procedure, void *Argument) {
  std::unique_lock<std::mutex> Guard(Lock);
  BatchFirst = First;
  BatchLast = Last;
  BatchProcedure = Procedure;
  BatchArgument = Argument;
  Outstanding = Last - First;
  ++Generation;
  WorkReady.notify_all();
  WorkDone.wait(Guard, [this] { return Outstanding == 0; });
}

void MpServices::WorkerLoop(UINTN Index) {
  Simulated::Machine::SetCurrentProcessor(ProcessorNumber(Index));
  // Equals the initial Generation, so a worker waits for the first batch, yet still notices one
  // posted before it got here.
  UINT64 Seen = 0;
  std::unique_lock<std::mutex> Guard(Lock);
  for (;;) {
    WorkReady.wait(Guard, [&] { return Stopping || Generation != Seen; });
    if (Stopping) {
      return;
    }
    Seen = Generation;
    // Such a worker may sleep through several batches without harm, since RunOn waits for those in
    // range.
    if (Index < BatchFirst || Index >= BatchLast) {
      continue;
    }
    EFI_AP_PROCEDURE Procedure = BatchProcedure;
    void *Argument = BatchArgument;
    // Released during the call, so that the workers of one batch can run side by side.
    Guard.unlock();
    Procedure(Argument);
    Guard.lock();
    if (--Outstanding == 0) {
      WorkDone.notify_all();
    }
  }
}

}  // namespace Bench
