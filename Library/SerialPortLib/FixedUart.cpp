// The fixed UART, a 16550 at 0xC00 that the module probes and sets up itself before every write.
#include <Library/SerialPortLib.h>
#include <PlatformOperations.h>

namespace {
constexpr UINT16 TransmitHolding = FIXED_UART_BASE + 0;  // divisor latch low while DLAB is set
constexpr UINT16 DivisorHigh = FIXED_UART_BASE + 1;
constexpr UINT16 InterruptIdFifoControl = FIXED_UART_BASE + 2;
constexpr UINT16 LineControl = FIXED_UART_BASE + 3;
constexpr UINT16 ModemControl = FIXED_UART_BASE + 4;
constexpr UINT16 LineStatus = FIXED_UART_BASE + 5;

constexpr UINT8 DivisorLatchAccess = 0x80;
constexpr UINT8 LineFormatBits = 0x3F;
constexpr UINT8 EightDataBitsNoParityOneStop = 0x03;
constexpr UINT8 TransmitterIdle = 0x60;   // holding register empty and transmitter empty
constexpr UINT8 TransmitterEmpty = 0x40;
constexpr UINTN FifoDepth = 16;

bool FixedUartAbsent() {
  return PlatformIoRead8(InterruptIdFifoControl) == 0 && PlatformIoRead8(LineControl) == 0 &&
         PlatformIoRead8(ModemControl) == 0;
}

void WaitForLineStatus(UINT8 Bits) {
  while ((PlatformIoRead8(LineStatus) & Bits) != Bits) {
  }
}
}  // namespace

void FixedUartInitialize() {
  UINT8 LineFormat = PlatformIoRead8(LineControl) & LineFormatBits;
  PlatformIoWrite8(LineControl, PlatformIoRead8(LineControl) | DivisorLatchAccess);
  UINT16 Divisor = static_cast<UINT16>(PlatformIoRead8(DivisorHigh) << 8);
  Divisor |= PlatformIoRead8(TransmitHolding);
  PlatformIoWrite8(LineControl, PlatformIoRead8(LineControl) & static_cast<UINT8>(~DivisorLatchAccess));

  if (Divisor == 1 && LineFormat == EightDataBitsNoParityOneStop) {
    return;
  }
  if (FixedUartAbsent()) {
    return;
  }

  WaitForLineStatus(TransmitterIdle);
  PlatformIoWrite8(LineControl, DivisorLatchAccess);
  PlatformIoWrite8(DivisorHigh, 0x00);
  PlatformIoWrite8(TransmitHolding, 0x01);
  PlatformIoWrite8(LineControl, EightDataBitsNoParityOneStop);
  PlatformIoWrite8(InterruptIdFifoControl, 0x00);  // FIFOs off, then on: both are emptied
  PlatformIoWrite8(InterruptIdFifoControl, 0x01);
  PlatformIoWrite8(ModemControl, 0x00);
}

UINTN FixedUartWrite(const UINT8 *Buffer, UINTN NumberOfBytes) {
  FixedUartInitialize();
  if (FixedUartAbsent()) {
    return 0;
  }
  if (NumberOfBytes == 0) {
    WaitForLineStatus(TransmitterIdle);
    return 0;
  }
  UINTN Sent = 0;
  while (Sent < NumberOfBytes) {
    WaitForLineStatus(TransmitterEmpty);
    for (UINTN Burst = 0; Burst < FifoDepth && Sent < NumberOfBytes; ++Burst) {
      PlatformIoWrite8(TransmitHolding, Buffer[Sent++]);
    }
  }
  return NumberOfBytes;
}
