// A 16550 UART of the simulated machine: the divisor latch behind DLAB, line control, FIFO control,
// modem control, interrupt identification and a line status whose transmitter bits a test can hold busy.
// Every byte written to the transmit holding register is kept, in order.
#pragma once

#include <SimulatedMachine.h>
#include <Uart16550Registers.h>

#include <string>

namespace Bench {

class Uart16550 : public Simulated::IoDevice {
 public:
  static constexpr UINT16 RegisterCount = UART_REGISTER_COUNT;

  // The state of a fresh QEMU 16550: IIR 0x01, LCR 0x00, MCR 0x08, divisor 0x000C.
  Uart16550() = default;

  UINT8 Read(UINT16 Offset) override;
  void Write(UINT16 Offset, UINT8 Value) override;

  // Attaches the UART's eight registers at Base of the simulated machine.
  void AttachAt(UINT16 Base);

  // The next Reads reads of line status show the bits of Busy (of 0x60) clear.
  void HoldTransmitterBusy(UINTN Reads, UINT8 Busy = UART_LSR_TRANSMITTER_IDLE);
  // After every transmitted byte, the next Reads reads of line status show the transmitter busy.
  void SetTransmitTime(UINTN Reads) { TransmitTime = Reads; }
  // Sets the registers as a firmware stage before the module might have left them.
  void Preset(UINT16 Divisor, UINT8 LineControl, UINT8 ModemControl = UART_MCR_OUT2);

  const std::string &Transcript() const { return Transmitted; }
  void ClearTranscript() { Transmitted.clear(); }

  UINT16 Divisor() const { return static_cast<UINT16>(DivisorHigh << 8 | DivisorLow); }
  UINT8 LineControl() const { return Lcr; }
  UINT8 ModemControl() const { return Mcr; }
  UINT8 InterruptEnable() const { return Ier; }
  bool FifoEnabled() const { return (Fcr & UART_FCR_FIFO_ENABLE) != 0; }
  // Bytes written while the transmitter could hold no more (more than the FIFO, or than one byte
  // without it, since line status last showed the transmitter empty).
  UINTN Overruns() const { return OverrunCount; }
  UINTN LineStatusReads() const { return LsrReads; }

 private:
  bool Dlab() const { return (Lcr & UART_LCR_DLAB) != 0; }
  UINT8 LineStatus();
  void Transmit(UINT8 Value);

  UINT8 DivisorLow = 0x0C;
  UINT8 DivisorHigh = 0x00;
  UINT8 Ier = 0x00;
  UINT8 Fcr = 0x00;
  UINT8 Lcr = 0x00;
  UINT8 Mcr = UART_MCR_OUT2;
  UINT8 ScratchValue = 0x00;

  UINTN BusyReads = 0;
  UINT8 BusyBits = 0;
  UINTN TransmitTime = 0;
  UINTN Pending = 0;  // bytes accepted since line status last showed the transmitter empty
  UINTN OverrunCount = 0;
  UINTN LsrReads = 0;
  std::string Transmitted;
};

// A UART that is not fitted: every register reads 0 and writes go nowhere.
class AbsentUart : public Simulated::IoDevice {
 public:
  UINT8 Read(UINT16) override { return 0; }
  void Write(UINT16, UINT8) override {}
  void AttachAt(UINT16 Base) { Simulated::Machine::Instance().AttachDevice(Base, Uart16550::RegisterCount, this); }
};

}  // namespace Bench
