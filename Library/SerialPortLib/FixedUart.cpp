// The fixed UART, a 16550 at 0xC00 that the module probes and sets up itself before every write.
#include <Library/SerialPortLib.h>
#include <PlatformOperations.h>
#include <Uart16550Registers.h>

#include "UartTransmit.h"

namespace {

UINT8 ReadRegister(UINT8 Register) {
  return PlatformIoRead8(static_cast<UINT16>(FIXED_UART_BASE + Register));
}

void WriteRegister(UINT8 Register, UINT8 Value) {
  PlatformIoWrite8(Value, static_cast<UINT16>(FIXED_UART_BASE + Register));
}

// Absent when interrupt identification, line control and modem control, the registers 2 to 4, all read 0;
// they are read in that order, up to the first that does not.
static_assert(UART_LINE_CONTROL == UART_INTERRUPT_ID + 1 && UART_MODEM_CONTROL == UART_LINE_CONTROL + 1);
bool FixedUartAbsent() {
  for (UINT8 Register = UART_INTERRUPT_ID; Register <= UART_MODEM_CONTROL; ++Register) {
    if (ReadRegister(Register) != 0) {
      return false;
    }
  }
  return true;
}

// The set-up, in the order written: divisor 1, 8 data bits, no parity, one stop bit, the FIFOs off and
// then on (which empties both), every modem control output cleared. The interrupt enable register is
// left as it is.
struct REGISTER_WRITE {
  UINT8 Register;
  UINT8 Value;
};
constexpr REGISTER_WRITE SetUpWrites[] = {
    {UART_LINE_CONTROL, UART_LCR_DLAB},       {UART_DIVISOR_HIGH, 0x00}, {UART_DIVISOR_LOW, 0x01},
    {UART_LINE_CONTROL, UART_LCR_8N1},        {UART_FIFO_CONTROL, 0x00}, {UART_FIFO_CONTROL, UART_FCR_FIFO_ENABLE},
    {UART_MODEM_CONTROL, 0x00},
};

}  // namespace

[[gnu::always_inline]] void FixedUartInitialize() {
  // Set up already when it runs at divisor 1 (high byte 0, low byte 1) with 8 data bits, no parity and one
  // stop bit: every bit in which a byte read differs from its wanted value is collected as it is read.
  UINT8 Differences = (ReadRegister(UART_LINE_CONTROL) & UART_LCR_FORMAT_BITS) ^ UART_LCR_8N1;
  WriteRegister(UART_LINE_CONTROL, ReadRegister(UART_LINE_CONTROL) | UART_LCR_DLAB);
  Differences |= ReadRegister(UART_DIVISOR_HIGH);
  Differences |= ReadRegister(UART_DIVISOR_LOW) ^ 1;
  WriteRegister(UART_LINE_CONTROL, ReadRegister(UART_LINE_CONTROL) & static_cast<UINT8>(~UART_LCR_DLAB));
  if (Differences == 0) {
    return;
  }
  if (FixedUartAbsent()) {
    return;
  }

  UartWaitForLineStatus(FIXED_UART_BASE, UART_LSR_TRANSMITTER_IDLE);
  for (const REGISTER_WRITE &Write : SetUpWrites) {
    WriteRegister(Write.Register, Write.Value);
  }
}

UINTN FixedUartWrite(const UINT8 *Buffer, UINTN NumberOfBytes) {
  FixedUartInitialize();
  if (FixedUartAbsent()) {
    return 0;
  }
  return UartTransmit(FIXED_UART_BASE, Buffer, NumberOfBytes, UART_BURST_MASK_FIFO);
}
