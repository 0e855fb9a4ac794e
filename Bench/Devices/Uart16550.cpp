/*
 * Models a 16550 as polling software sees it: DLAB in line control decides whether a data or
 * interrupt-enable access reaches the divisor latch instead. Time passes in line status reads, not
 * clock cycles. Transmit starts a busy countdown, LineStatus runs it down, and both share Pending
 * to detect bytes written too early.
 */
#include "Uart16550.h"

namespace Bench {

void Uart16550::AttachAt(UINT16 Base) { Simulated::Machine::Instance().AttachDevice(Base, RegisterCount, this); }

void Uart16550::HoldTransmitterBusy(UINTN Reads, UINT8 Busy) {
  BusyReads = Reads;
  BusyBits = Busy & UART_LSR_TRANSMITTER_IDLE;
}

void Uart16550::Preset(UINT16 Divisor, UINT8 LineControlValue, UINT8 ModemControlValue) {
  DivisorLow = static_cast<UINT8>(Divisor);
  DivisorHigh = static_cast<UINT8>(Divisor >> 8);
  Lcr = LineControlValue;
  Mcr = ModemControlValue;
}

UINT8 Uart16550::LineStatus() {
  ++LsrReads;
  UINT8 Value = UART_LSR_TRANSMITTER_IDLE;
  if (BusyReads > 0) {
    --BusyReads;
    Value &= static_cast<UINT8>(~BusyBits);
  }
  // Tested after the busy bits are cleared, so a hold that leaves the empty bit set still resets
  // Pending.
  if ((Value & UART_LSR_TRANSMITTER_EMPTY) != 0) {
    Pending = 0;
  }
  return Value;
}

void Uart16550::Transmit(UINT8 Value) {
  UINTN Capacity = FifoEnabled() ? UART_FIFO_DEPTH : 1;
  // An overrunning byte is counted but still goes into the transcript, so the text stays complete.
  if (Pending >= Capacity) {
    ++OverrunCount;
  }
  ++Pending;
  Transmitted.push_back(static_cast<char>(Value));
  // Does not shorten a longer hold: with TransmitTime 3 and 5 busy reads left, the 5 reads and
  // their bits stay.
  if (TransmitTime > BusyReads) {
    BusyReads = TransmitTime;
    BusyBits = UART_LSR_TRANSMITTER_IDLE;
  }
}

UINT8 Uart16550::Read(UINT16 Offset) {
  switch (Offset) {
    case UART_TRANSMIT_HOLDING:
      return Dlab() ? DivisorLow : 0x00;  // nothing is ever received
    case UART_INTERRUPT_ENABLE:
      return Dlab() ? DivisorHigh : Ier;
    case UART_INTERRUPT_ID:  // no interrupt pending
      return static_cast<UINT8>(UART_IIR_NO_INTERRUPT | (FifoEnabled() ? UART_IIR_FIFOS_ENABLED : 0));
    case UART_LINE_CONTROL:
      return Lcr;
    case UART_MODEM_CONTROL:
      return Mcr;
    case UART_LINE_STATUS:
      return LineStatus();
    case UART_MODEM_STATUS:
      return 0x00;
    case UART_SCRATCH:
      return ScratchValue;
    default:
      return 0xFF;
  }
}

void Uart16550::Write(UINT16 Offset, UINT8 Value) {
  switch (Offset) {
    case UART_TRANSMIT_HOLDING:
      if (Dlab()) {
        DivisorLow = Value;
      } else {
        Transmit(Value);
      }
      break;
    case UART_INTERRUPT_ENABLE:
      if (Dlab()) {
        DivisorHigh = Value;
      } else {
        Ier = Value & 0x0F;
      }
      break;
    case UART_FIFO_CONTROL:
      Fcr = Value;
      break;
    case UART_LINE_CONTROL:
      Lcr = Value;
      break;
    case UART_MODEM_CONTROL:
      Mcr = Value & 0x1F;
      break;
    case UART_SCRATCH:
      ScratchValue = Value;
      break;
    default:
      break;  // line and modem status are read-only
  }
}

}  // namespace Bench
