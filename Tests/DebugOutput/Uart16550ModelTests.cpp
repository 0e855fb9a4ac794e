// The bench's 16550 behaves like the part that the module drives: a fresh one reads as QEMU's does,
// DLAB switches registers 0 and 1 to the divisor latch, and only transmit-register writes are transmitted.
#include <SerialCapture.h>
#include <Uart16550.h>

#include <gtest/gtest.h>

using Bench::Uart16550;

// These tests pin down the simulated UART and the capture fixture on which the other debug output
// tests rest, by driving registers directly and reading back state, transcript and overrun count.
// Register numbers are offsets from the UART's base, so register 5 is the line status that the
// drivers poll.
TEST(Uart16550Model, FreshRegistersReadAsQemus) {
  Uart16550 Uart;
  EXPECT_EQ(Uart.Read(2), 0x01);
  EXPECT_EQ(Uart.Read(3), 0x00);
  EXPECT_EQ(Uart.Read(4), 0x08);
  EXPECT_EQ(Uart.Read(5), 0x60);
  EXPECT_EQ(Uart.Divisor(), 0x000C);
}

TEST(Uart16550Model, DivisorLatchSitsBehindDlab) {
  Uart16550 Uart;
  // 0x83 is DLAB plus the 8N1 format 0x03. Register 1 holds the high divisor byte and register 0
  // the low one, so writing 2 and 1 gives 0x0201.
  Uart.Write(3, 0x83);
  EXPECT_EQ(Uart.Read(0), 0x0C);
  EXPECT_EQ(Uart.Read(1), 0x00);
  Uart.Write(0, 0x01);
  Uart.Write(1, 0x02);
  Uart.Write(3, 0x03);
  EXPECT_EQ(Uart.Divisor(), 0x0201);
  EXPECT_EQ(Uart.LineControl(), 0x03);
  EXPECT_EQ(Uart.Transcript(), "");  // divisor writes are not transmitted
  Uart.Write(0, 'A');
  EXPECT_EQ(Uart.Transcript(), "A");
}

TEST(Uart16550Model, FifoControlShowsInInterruptIdentification) {
  Uart16550 Uart;
  Uart.Write(2, 0x01);
  EXPECT_TRUE(Uart.FifoEnabled());
  // Bits 6 and 7 report the enabled FIFOs on top of the idle value 0x01.
  EXPECT_EQ(Uart.Read(2), 0xC1);
  Uart.Write(2, 0x00);
  EXPECT_EQ(Uart.Read(2), 0x01);
}

TEST(Uart16550Model, TransmitterHeldBusyForGivenReads) {
  Uart16550 Uart;
  Uart.HoldTransmitterBusy(2, 0x40);
  EXPECT_EQ(Uart.Read(5), 0x20);
  EXPECT_EQ(Uart.Read(5), 0x20);
  EXPECT_EQ(Uart.Read(5), 0x60);
  Uart.SetTransmitTime(1);
  Uart.Write(0, 'x');
  EXPECT_EQ(Uart.Read(5), 0x00);
  EXPECT_EQ(Uart.Read(5), 0x60);
}

TEST(Uart16550Model, CountsBytesBeyondWhatTheTransmitterHolds) {
  Uart16550 Uart;
  Uart.Write(0, 'a');
  Uart.Write(0, 'b');  // no FIFO: one byte at a time
  EXPECT_EQ(Uart.Overruns(), 1u);
  Uart.Write(2, 0x01);
  // The status read lets the sixteen bytes start on an empty transmitter; they fill the FIFO
  // exactly, so the count stays at 1.
  Uart.Read(5);
  for (int Index = 0; Index < 16; ++Index) {
    Uart.Write(0, 'c');
  }
  EXPECT_EQ(Uart.Overruns(), 1u);
}

TEST(SerialCaptureFixture, LeavesConfigurationPortsUnassignedAndCapturesBothUarts) {
  Bench::SerialCapture Capture;
  EXPECT_EQ(Capture.Machine().ReadPort(0xC8B), 0xFF);
  EXPECT_EQ(Capture.Machine().ReadPort(0xC8A), 0xFF);
  Capture.Machine().WritePort(0xC00, 'F');
  Capture.Machine().WritePort(0x3F8, 'P');
  EXPECT_EQ(Capture.FixedTranscript(), "F");
  EXPECT_EQ(Capture.PlatformTranscript(), "P");
  // A removed UART's registers read 0x00, not the 0xFF of an unassigned port, which is what the
  // driver's presence check takes for absence.
  Capture.RemoveFixedUart();
  EXPECT_EQ(Capture.Machine().ReadPort(0xC02), 0x00);
  EXPECT_EQ(Capture.Machine().ReadPort(0xC03), 0x00);
  EXPECT_EQ(Capture.Machine().ReadPort(0xC04), 0x00);
}
