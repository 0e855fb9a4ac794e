// What the module printed: resets the simulated machine, fits a 16550 at the fixed UART's base 0xC00
// and one at the platform UART's usual base 0x3F8, and hands back each UART's transcript.
// Ports 0xC8B and 0xC8A stay unassigned unless a test sets them, so they read 0xFF: level setting 3,
// fixed UART only, and no halt. Physical 0xFED00148 reads 0, so the platform UART is 0x3F8, enabled.
#pragma once

#include "QrbPlatformData.h"
#include "Uart16550.h"

#include <SimulatedMachine.h>

#include <string>
#include <vector>

namespace Bench {

class SerialCapture {
 public:
  static constexpr UINT16 FixedUartBase = 0xC00;
  static constexpr UINT16 PlatformUartBase = 0x3F8;
  static constexpr UINT16 DebugConfigurationPort = 0xC8B;
  static constexpr UINT16 AssertHaltPort = 0xC8A;

  SerialCapture();
  SerialCapture(const SerialCapture &) = delete;
  SerialCapture &operator=(const SerialCapture &) = delete;
  ~SerialCapture();  // resets the machine, so no device of this object stays attached

  Simulated::Machine &Machine() { return Simulated::Machine::Instance(); }
  Uart16550 &Fixed() { return FixedUart; }
  Uart16550 &Platform() { return PlatformUart; }

  std::string FixedTranscript() const { return FixedUart.Transcript(); }
  std::string PlatformTranscript() const { return PlatformUart.Transcript(); }
  void ClearTranscripts();

  // Every read of 0xC8B (0xC8A) answers Value, or Values in turn and then the last one again.
  void SetDebugConfiguration(UINT8 Value);
  void SetDebugConfiguration(std::vector<UINT8> Values);
  void SetAssertHalt(UINT8 Value);
  void SetAssertHalt(std::vector<UINT8> Values);

  // Replaces the UART at 0xC00 by one whose registers read 0.
  void RemoveFixedUart();

 private:
  Uart16550 FixedUart;
  Uart16550 PlatformUart;
  AbsentUart NoUart;
};

}  // namespace Bench
