// Volumes made for the tests with the build's own FFS tool library, a PEI Foundation on the host and a
// dispatcher whose hooks write down what happened, in words:
//   "found Alpha", "dispatched Alpha", "skipped 0x1F8: not a PEIM", "refused file 0x48: <reason>",
//   "refused volume 0x48: <reason>", "load refused Alpha: <reason>", "never dispatched Gamma".
//   "shadow registered Alpha: EFI_SUCCESS", "shadow load Alpha", "shadowed Alpha",
//   "shadow refused Alpha: <reason>".
// A PEIM of the tests is named by its user-interface section; when dispatched it installs the PPIs
// listed for it in Installs, and calls RegisterForShadow when it is among RegistersForShadow (at each
// entry, as a PEIM that cannot tell where it runs would).
#pragma once

#include <FfsImage.h>
#include <HostPeiFoundation.h>
#include <PeimDispatcher.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace VolumeTests {

using FfsImage::Bytes;

// PPI GUIDs the test PEIMs install and wait for.
extern const EFI_GUID PpiX;
extern const EFI_GUID PpiY;
extern const EFI_GUID PpiZ;
std::string Text(const EFI_GUID &Guid);

// A few bytes that begin like a TE image: the walk hands the TE section on without reading it.
Bytes FakeTe(uint8_t Fill = 0x5C);

// A PEIM file: depex (the tool's words; "" for none), TE, user-interface name, version.
Bytes Peim(const std::string &Name, const std::string &Depex, const Bytes &Te = FakeTe());
Bytes FileOf(const FfsImage::FILE_LAYOUT &Layout);
Bytes VolumeOf(const std::vector<Bytes> &Files, uint32_t Size = 0x4000);
// The offset of the Index-th file (from 0) of a volume built by VolumeOf.
uint32_t FileOffset(const Bytes &Volume, unsigned Index);

class Dispatch {
 public:
  Dispatch();
  // Loads the volume into the dispatcher; false when it was refused. The dispatcher reads the volume
  // where it lies, so it must outlive the run: a temporary is kept here until then.
  bool Add(const Bytes &Volume);
  bool Add(Bytes &&Volume);
  void Run() { PeiDispatcherRun(&Dispatcher); }
  UINTN Finish() { return PeiDispatcherFinish(&Dispatcher); }
  // Installs Guid as anyone outside the dispatch would.
  EFI_STATUS Install(const EFI_GUID &Guid);

  std::map<std::string, std::vector<const EFI_GUID *>> Installs;
  std::map<std::string, const char *> LoadRefusals;  // names whose load fails, with the reason
  std::set<std::string> RegistersForShadow;
  std::map<std::string, const char *> ShadowRefusals;  // names whose shadow load fails, with the reason
  std::vector<std::string> Events;
  std::vector<std::string> Loaded;  // names in load order
  Bench::HostPeiFoundation Pei;
  PEI_DISPATCHER Dispatcher;

 private:
  std::vector<std::unique_ptr<EFI_PEI_PPI_DESCRIPTOR>> Descriptors;
  std::vector<std::unique_ptr<Bytes>> KeptVolumes;
  static BOOLEAN Load(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason);
  static EFI_STATUS Call(void *Context, PEI_FOUNDATION *Foundation, const PEI_PEIM *Peim,
                         EFI_PEIM_ENTRY_POINT2 EntryPoint);
  static void Report(void *Context, const PEI_DISPATCH_EVENT *Event);
  static BOOLEAN LoadShadow(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint,
                            const char **Reason);
};

}  // namespace VolumeTests
