// A fresh simulated machine with both UARTs for each test, and what the debug output did to it.
#pragma once

#include <SerialCapture.h>

#include <gtest/gtest.h>

#include <string>

class DebugOutput : public testing::Test {
 protected:
  UINTN ConfigurationReads() const { return Count(0xC8B); }
  UINTN HaltByteReads() const { return Count(0xC8A); }
  // Whether the message went to a sink at all (even an empty one waits for the transmitter there).
  bool FixedUartTouched() const { return !Capture.Machine().PortLogBetween(0xC00, 0xC07).empty(); }
  bool PlatformUartTouched() const { return !Capture.Machine().PortLogBetween(0x3F8, 0x3FF).empty(); }

  mutable Bench::SerialCapture Capture;

 private:
  UINTN Count(UINT16 Port) const {
    UINTN Reads = 0;
    for (const auto &Access : Capture.Machine().PortLog()) {
      Reads += Access.Port == Port && Access.Kind == Simulated::PortAccess::In;
    }
    return Reads;
  }
};
