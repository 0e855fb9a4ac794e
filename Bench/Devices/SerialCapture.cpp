/*
 * Gives a test the one shared simulated machine with two UARTs attached, scripts the answers of
 * its two debug ports and resets it again at the end.
 */
#include "SerialCapture.h"

namespace Bench {

SerialCapture::SerialCapture() {
  // Reset must come before the attachments, because it drops attached devices.
  Machine().Reset();
  FixedUart.AttachAt(FixedUartBase);
  PlatformUart.AttachAt(PlatformUartBase);
}

SerialCapture::~SerialCapture() { Machine().Reset(); }

void SerialCapture::ClearTranscripts() {
  FixedUart.ClearTranscript();
  PlatformUart.ClearTranscript();
}

void SerialCapture::SetDebugConfiguration(UINT8 Value) { Machine().SetPortValue(DebugConfigurationPort, Value); }

void SerialCapture::SetDebugConfiguration(std::vector<UINT8> Values) {
  Machine().SetPortSequence(DebugConfigurationPort, std::move(Values));
}

void SerialCapture::SetAssertHalt(UINT8 Value) { Machine().SetPortValue(AssertHaltPort, Value); }

void SerialCapture::SetAssertHalt(std::vector<UINT8> Values) {
  Machine().SetPortSequence(AssertHaltPort, std::move(Values));
}

void SerialCapture::RemoveFixedUart() {
  // The real UART gives up the range before the absent one takes the same base.
  Machine().DetachDevice(&FixedUart);
  NoUart.AttachAt(FixedUartBase);
}

}  // namespace Bench
