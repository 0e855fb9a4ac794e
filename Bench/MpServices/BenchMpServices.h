// MP services of the host bench: an EFI_PEI_MP_SERVICES_PPI whose application processors are host threads.
// The threads start with the object and live until it is destroyed; each plays one processor of the
// simulated machine (1..N, the boot processor being 0), so the MM7 it loads is its own.
#pragma once

#include <Ppi/MpServices.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Bench {

class MpServices {
 public:
  // What StartupAllAPs was asked to do, as the caller passed it.
  struct StartupRequest {
    PEI_SERVICES_POINTER PeiServices;
    EFI_AP_PROCEDURE Procedure;
    BOOLEAN SingleThread;
    UINTN TimeoutInMicroSeconds;
    void *ProcedureArgument;
  };

  explicit MpServices(UINTN ApplicationProcessors);
  MpServices(const MpServices &) = delete;
  MpServices &operator=(const MpServices &) = delete;
  ~MpServices();

  EFI_PEI_MP_SERVICES_PPI *Ppi() { return &Instance.Ppi; }
  // A one-entry descriptor list for InstallPpi under EFI_PEI_MP_SERVICES_PPI_GUID.
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor() const { return &PpiDescriptor; }
  // Installs the PPI through the services table, as the platform's MP module would.
  EFI_STATUS Install(PEI_SERVICES_POINTER PeiServices) const;

  UINTN ApplicationProcessorCount() const { return static_cast<UINTN>(Workers.size()); }
  // Simulated processor number of application processor Index (0-based).
  static UINTN ProcessorNumber(UINTN Index) { return Index + 1; }

  const std::vector<StartupRequest> &Requests() const { return History; }

  // From now on StartupAllAPs answers Status at once and runs nothing (EFI_SUCCESS: back to normal).
  void ForceStartupStatus(EFI_STATUS Status) { ForcedStatus = Status; }

 private:
  struct INSTANCE {
    EFI_PEI_MP_SERVICES_PPI Ppi;
    MpServices *Owner;
  };

  static EFI_STATUS GetNumberOfProcessors(PEI_SERVICES_POINTER PeiServices, EFI_PEI_MP_SERVICES_PPI *This,
                                          UINTN *NumberOfProcessors, UINTN *NumberOfEnabledProcessors);
  static EFI_STATUS StartupAllAPs(PEI_SERVICES_POINTER PeiServices, EFI_PEI_MP_SERVICES_PPI *This,
                                  EFI_AP_PROCEDURE Procedure, BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds,
                                  void *ProcedureArgument);
  static EFI_STATUS WhoAmI(PEI_SERVICES_POINTER PeiServices, EFI_PEI_MP_SERVICES_PPI *This,
                           UINTN *ProcessorNumber);
  static EFI_STATUS Unsupported();
  static MpServices &OwnerOf(EFI_PEI_MP_SERVICES_PPI *This);

  // Runs Procedure on the workers whose index is in [First, Last) and waits until they have finished.
  void RunOn(UINTN First, UINTN Last, EFI_AP_PROCEDURE Procedure, void *Argument);
  void WorkerLoop(UINTN Index);

  INSTANCE Instance;
  EFI_PEI_PPI_DESCRIPTOR PpiDescriptor;
  std::vector<StartupRequest> History;
  EFI_STATUS ForcedStatus = EFI_SUCCESS;

  std::mutex Lock;
  std::condition_variable WorkReady;
  std::condition_variable WorkDone;
  UINT64 Generation = 0;  // bumped for every batch of work
  UINTN BatchFirst = 0;
  UINTN BatchLast = 0;
  EFI_AP_PROCEDURE BatchProcedure = nullptr;
  void *BatchArgument = nullptr;
  UINTN Outstanding = 0;
  bool Stopping = false;
  std::vector<std::thread> Workers;
};

}  // namespace Bench
