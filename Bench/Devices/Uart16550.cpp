#include "Uart16550.h"

namespace Bench {

namespace {
enum Register : UINT16 {
  DataRegister = 0,
  InterruptEnableRegister = 1,
  InterruptIdRegister = 2,
  LineControlRegister = 3,
  ModemControlRegister = 4,
  LineStatusRegister = 5,
  ModemStatusRegister = 6,
  ScratchRegister = 7
};
}

void Uart16550::AttachAt(UINT16 Base) { Simulated::Machine::Instance().AttachDevice(Base, RegisterCount, this); }

void Uart16550::HoldTransmitterBusy(UINTN Reads, UINT8 Busy) {
  BusyReads = Reads;
  BusyBits = Busy & LineStatusTransmitterIdle;
}

void Uart16550::Preset(UINT16 Divisor, UINT8 LineControlValue, UINT8 ModemControlValue) {
  DivisorLow = static_cast<UINT8>(Divisor);
  DivisorHigh = static_cast<UINT8>(Divisor >> 8);
  Lcr = LineControlValue;
  Mcr = ModemControlValue;
}

UINT8 Uart16550::LineStatus() {
  ++LsrReads;
  UINT8 Value = LineStatusTransmitterIdle;
  if (BusyReads > 0) {
    --BusyReads;
    Value &= static_cast<UINT8>(~BusyBits);
  }
  if ((Value & 0x40) != 0) {
    Pending = 0;
  }
  return Value;
}

void Uart16550::Transmit(UINT8 Value) {
  UINTN Capacity = FifoEnabled() ? FifoDepth : 1;
  if (Pending >= Capacity) {
    ++OverrunCount;
  }
  ++Pending;
  Transmitted.push_back(static_cast<char>(Value));
  if (TransmitTime > BusyReads) {
    BusyReads = TransmitTime;
    BusyBits = LineStatusTransmitterIdle;
  }
}

UINT8 Uart16550::Read(UINT16 Offset) {
  switch (Offset) {
    case DataRegister:
      return Dlab() ? DivisorLow : 0x00;  // nothing is ever received
    case InterruptEnableRegister:
      return Dlab() ? DivisorHigh : Ier;
    case InterruptIdRegister:
      return static_cast<UINT8>(FifoEnabled() ? 0xC1 : 0x01);  // no interrupt pending
    case LineControlRegister:
      return Lcr;
    case ModemControlRegister:
      return Mcr;
    case LineStatusRegister:
      return LineStatus();
    case ModemStatusRegister:
      return 0x00;
    case ScratchRegister:
      return ScratchValue;
    default:
      return 0xFF;
  }
}

void Uart16550::Write(UINT16 Offset, UINT8 Value) {
  switch (Offset) {
    case DataRegister:
      if (Dlab()) {
        DivisorLow = Value;
      } else {
        Transmit(Value);
      }
      break;
    case InterruptEnableRegister:
      if (Dlab()) {
        DivisorHigh = Value;
      } else {
        Ier = Value & 0x0F;
      }
      break;
    case InterruptIdRegister:
      Fcr = Value;
      break;
    case LineControlRegister:
      Lcr = Value;
      break;
    case ModemControlRegister:
      Mcr = Value & 0x1F;
      break;
    case ScratchRegister:
      ScratchValue = Value;
      break;
    default:
      break;  // line and modem status are read-only
  }
}

}  // namespace Bench
