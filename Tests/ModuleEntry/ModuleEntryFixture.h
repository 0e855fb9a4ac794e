// Each entry test starts from the module as loaded (null services pointer, no reserved-memory PPI,
// mAdapterPpi as stored in the image), a PEI Foundation with an empty PPI database, and UARTs at 0xC00
// and 0x3F8 whose transcripts show what the module printed. Its consumer of the adapter PPI is the one
// written in C++ (ModuleEntry) or, for the checks that both consumers share, either (ModuleEntryWith).
#pragma once

#include <AdapterPpiConsumer.h>
#include <Corvale.h>
#include <HostPeiFoundation.h>
#include <ReservedMemoryProvider.h>
#include <SerialCapture.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

// The module's globals keep their values between the tests of one program; this puts them back.
class ModuleGlobals {
 public:
  static void RestoreAsLoaded() {
    std::memcpy(&mAdapterPpi, &AsLoaded(), sizeof(mAdapterPpi));
    mPeiServices = nullptr;
    mReservedMemoryPpi = nullptr;
  }
  // mAdapterPpi as the image stores it, copied before any test ran.
  static const ADAPTER_PPI &AsLoaded() {
    static const ADAPTER_PPI Copy = mAdapterPpi;
    return Copy;
  }
};

inline const std::string EntryLine = "[CORVALE] CorvaleEntryPoint ENTRY\r\n";
inline const std::string BeginLine = "[CORVALE] _ProgramPrmrr BEGIN\r\n";
inline std::string EndLine(const std::string &Status) { return "[CORVALE] _ProgramPrmrr END Status: " + Status + "\r\n"; }

template <typename CONSUMER>
class ModuleEntryWith : public testing::Test {
 protected:
  ModuleEntryWith() { ModuleGlobals::RestoreAsLoaded(); }

  EFI_STATUS Enter() { return Pei.Dispatch(ModuleEntryPoint); }
  // Enters the module and locates the adapter PPI as a consumer.
  void EnterAndLocate() {
    ASSERT_EQ(Enter(), EFI_SUCCESS);
    ASSERT_EQ(Consumer.Locate(), EFI_SUCCESS);
  }

  Bench::SerialCapture Capture;  // first: it resets the simulated machine, the foundation then sets IDTR
  Bench::HostPeiFoundation Pei;
  CONSUMER Consumer{Pei.PeiServices()};
  Bench::ReservedMemoryProvider Provider;
};

using ModuleEntry = ModuleEntryWith<Bench::AdapterPpiConsumer>;
