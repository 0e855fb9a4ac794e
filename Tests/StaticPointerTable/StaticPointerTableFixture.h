// A simulated board for the static pointer table: both UARTs captured (default configuration: level
// setting 3, fixed UART only, no halt on reports), a PEI Foundation with its HOB list in temporary memory,
// and helpers that read the HOB list, the notifications and the transcript as the platform sees them.
#pragma once

#include <AssertionReports.h>
#include <BenchMpServices.h>
#include <HostPeiFoundation.h>
#include <SerialCapture.h>

#include <Library/SysHostPointerLib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class StaticPointerTableTest : public testing::Test {
 protected:
  // Every HOB of the current list named gStaticPointerTableHobGuid, in list order.
  std::vector<EFI_HOB_GUID_TYPE *> TableHobs() {
    std::vector<EFI_HOB_GUID_TYPE *> Found;
    for (EFI_HOB_GENERIC_HEADER *Hob : Pei.Hobs()) {
      auto *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
      if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
          std::memcmp(&GuidHob->Name, &gStaticPointerTableHobGuid, sizeof(EFI_GUID)) == 0) {
        Found.push_back(GuidHob);
      }
    }
    return Found;
  }

  static STATIC_POINTER_TABLE *TableOf(EFI_HOB_GUID_TYPE *Hob) {
    return reinterpret_cast<STATIC_POINTER_TABLE *>(Hob + 1);
  }
  static UINT64 AddressOf(const void *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

  // A table HOB as another module that shares the table would have left it.
  STATIC_POINTER_TABLE *AddTableHob(UINT16 HobLength = STATIC_POINTER_TABLE_HOB_LENGTH) {
    EFI_HOB_GUID_TYPE *Hob = Pei.AddGuidHob(gStaticPointerTableHobGuid, HobLength, 0);
    EXPECT_NE(Hob, nullptr);
    return Hob == nullptr ? nullptr : TableOf(Hob);
  }

  // Whether NotifyList is among the notifications registered with the PEI Foundation.
  bool Registered(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
    const PEI_FOUNDATION *Foundation = Pei.Foundation();
    for (UINTN Index = 0; Index < Foundation->NotificationCount; ++Index) {
      if (Foundation->Notifications[Index] == NotifyList) {
        return true;
      }
    }
    return false;
  }
  UINTN NotificationCount() { return Pei.Foundation()->NotificationCount; }

  UINT64 Mm7(UINTN Processor = 0) { return Capture.Machine().Mm7(Processor); }

  // What the fixed UART transmitted, with the line numbers of assertion reports shown as '#'.
  std::string Transcript() const { return WithLineNumbersAs(Capture.FixedTranscript(), "#"); }

  // The lines as the module prints them.
  static std::string Hex(UINT64 Value) {
    char Text[24];
    std::snprintf(Text, sizeof(Text), "%llX", static_cast<unsigned long long>(Value));
    return Text;
  }
  static std::string ReloadLine(UINT64 Old, UINT64 New) {
    return "Reload MM7 with new pointer: " + Hex(Old) + " => " + Hex(New) + "\r\n";
  }
  static std::string MigrationLine(UINTN PointerType, UINT32 Old, UINT32 New) {
    return "Migration pointer type " + Hex(PointerType) + ": " + Hex(Old) + " => " + Hex(New) + "\r\n";
  }
  static std::string SyncLine(UINT64 Value) { return "Sync MM7: " + Hex(Value) + "\r\n"; }
  static std::string Report(const std::string &File, const std::string &Description) {
    return "ASSERT [Corvale] " + File + "(#): " + Description + "\r\n";
  }
  static std::string LibraryReport(const std::string &Description) {
    return Report("SysHostPointerLibMm7.cpp", Description);
  }
  static std::string StatusReport(const std::string &StatusName) {
    return "\r\nASSERT_EFI_ERROR (Status = " + StatusName + ")\r\n" +
           LibraryReport("!(((INTN)(RETURN_STATUS)(Status)) < 0)");
  }

  // Declared first: its constructor resets the machine that the PEI Foundation then points IDTR into.
  Bench::SerialCapture Capture;
  Bench::HostPeiFoundation Pei;
};
