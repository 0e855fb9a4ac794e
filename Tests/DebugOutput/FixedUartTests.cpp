// The fixed UART at 0xC00: its set-up and writes, seen as the sequence of port accesses that the UART
// receives, where the order is the contract.
#include "PortAccessPrinting.h"

#include <Library/SerialPortLib.h>
#include <SerialCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Simulated::In;
using Simulated::Out;
using Simulated::PortAccess;
using testing::ElementsAreArray;

namespace {

class FixedUart : public testing::Test {
 protected:
  std::vector<PortAccess> UartLog() const { return Capture.Machine().PortLogBetween(0xC00, 0xC07); }
  UINTN Write(const std::string &Text) {
    return FixedUartWrite(reinterpret_cast<const UINT8 *>(Text.data()), static_cast<UINTN>(Text.size()));
  }

  mutable Bench::SerialCapture Capture;
};

// The divisor read of a UART whose line control reads Lcr and whose divisor is High:Low.
std::vector<PortAccess> DivisorRead(UINT8 Lcr, UINT8 High, UINT8 Low) {
  return {
      In(0xC03, Lcr),                      // line format saved
      In(0xC03, Lcr), Out(0xC03, Lcr | 0x80),  // DLAB on
      In(0xC01, High), In(0xC00, Low),     // divisor, high byte first
      In(0xC03, Lcr | 0x80), Out(0xC03, Lcr),  // DLAB off
  };
}

const std::vector<PortAccess> SetUpWrites = {
    Out(0xC03, 0x80), Out(0xC01, 0x00), Out(0xC00, 0x01),  // divisor 1
    Out(0xC03, 0x03),                                      // 8 data bits, no parity, one stop bit
    Out(0xC02, 0x00), Out(0xC02, 0x01),                    // FIFOs off, then on
    Out(0xC04, 0x00),                                      // modem control outputs cleared
};

template <typename... Parts>
std::vector<PortAccess> Sequence(const Parts &...Pieces) {
  std::vector<PortAccess> All;
  (All.insert(All.end(), Pieces.begin(), Pieces.end()), ...);
  return All;
}

}  // namespace

TEST_F(FixedUart, FreshUartIsProbedWaitedForAndProgrammed) {
  FixedUartInitialize();
  EXPECT_THAT(UartLog(), ElementsAreArray(Sequence(DivisorRead(0x00, 0x00, 0x0C),
                                                   std::vector{In(0xC02, 0x01)},  // present: IIR not 0
                                                   std::vector{In(0xC05, 0x60)}, SetUpWrites)));
  EXPECT_EQ(Capture.Fixed().Divisor(), 1);
  EXPECT_EQ(Capture.Fixed().LineControl(), 0x03);
  EXPECT_EQ(Capture.Fixed().ModemControl(), 0x00);
  EXPECT_TRUE(Capture.Fixed().FifoEnabled());
  EXPECT_EQ(Capture.FixedTranscript(), "");
}

TEST_F(FixedUart, SetUpWaitsForBothTransmitterBits) {
  Capture.Fixed().HoldTransmitterBusy(2, 0x20);  // transmitter empty, holding register not yet
  FixedUartInitialize();
  std::vector<PortAccess> Log = UartLog();
  std::vector<PortAccess> Waits(Log.begin() + 8, Log.begin() + 11);
  EXPECT_THAT(Waits, ElementsAreArray({In(0xC05, 0x40), In(0xC05, 0x40), In(0xC05, 0x60)}));
  EXPECT_EQ(Log[11], Out(0xC03, 0x80));
}

TEST_F(FixedUart, UartAlreadySetUpIsOnlyProbed) {
  Capture.Fixed().Preset(0x0001, 0x03);
  FixedUartInitialize();
  EXPECT_THAT(UartLog(), ElementsAreArray(DivisorRead(0x03, 0x00, 0x01)));
}

TEST_F(FixedUart, SetUpNeedsBothDivisorOneAndEightNoneOne) {
  struct Case {
    UINT16 Divisor;
    UINT8 LineControl;
    bool Reprogrammed;
  } Cases[] = {{0x0001, 0x03, false}, {0x0001, 0x43, false},  // break bit 6 belongs to the saved bits
               {0x0001, 0x07, true},  {0x0002, 0x03, true},  {0x0101, 0x03, true}, {0x0001, 0x1B, true}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << "divisor " << Each.Divisor << " LCR " << int(Each.LineControl));
    Capture.Machine().ClearPortLog();
    Capture.Fixed().Preset(Each.Divisor, Each.LineControl);
    FixedUartInitialize();
    bool SetUpWritten = UartLog().size() > 8;
    EXPECT_EQ(SetUpWritten, Each.Reprogrammed);
  }
}

TEST_F(FixedUart, AbsentUartReceivesNothing) {
  Capture.RemoveFixedUart();
  EXPECT_EQ(Write("lost"), 0u);
  std::vector<PortAccess> Probe = {In(0xC03, 0), In(0xC03, 0), Out(0xC03, 0x80), In(0xC01, 0), In(0xC00, 0),
                                   In(0xC03, 0), Out(0xC03, 0x00)};
  std::vector<PortAccess> Absent = {In(0xC02, 0), In(0xC03, 0), In(0xC04, 0)};
  EXPECT_THAT(UartLog(), ElementsAreArray(Sequence(Probe, Absent, Absent)));
}

TEST_F(FixedUart, WriteSendsEachByteAfterSetUpAndReturnsTheCount) {
  EXPECT_EQ(Write("Hi"), 2u);
  EXPECT_THAT(UartLog(), ElementsAreArray(Sequence(DivisorRead(0x00, 0x00, 0x0C), std::vector{In(0xC02, 0x01)},
                                                   std::vector{In(0xC05, 0x60)}, SetUpWrites,
                                                   std::vector{In(0xC02, 0xC1)},  // present, FIFOs on
                                                   std::vector{In(0xC05, 0x60), Out(0xC00, 'H'), Out(0xC00, 'i')})));
  EXPECT_EQ(Capture.FixedTranscript(), "Hi");
}

TEST_F(FixedUart, FortyBytesGoOutInBurstsOfSixteenSixteenAndEight) {
  Capture.Fixed().Preset(0x0001, 0x03);
  Capture.Fixed().Write(2, 0x01);
  Capture.Fixed().SetTransmitTime(2);  // after each byte the transmitter shows busy for two reads
  const std::string Text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  EXPECT_EQ(Write(Text), 40u);
  EXPECT_EQ(Capture.FixedTranscript(), Text);
  EXPECT_EQ(Capture.Fixed().Overruns(), 0u);

  std::vector<PortAccess> Log = UartLog();
  Log.erase(Log.begin(), Log.begin() + 7 + 1);  // the divisor read and the presence read
  std::vector<std::string> Shape;                // "w" a status read that waits, "r" the one that ends it
  std::string Burst;
  for (const PortAccess &Access : Log) {
    if (Access.Kind == PortAccess::In) {
      ASSERT_EQ(Access.Port, 0xC05);
      if (!Burst.empty()) {
        Shape.push_back(Burst);
        Burst.clear();
      }
      Shape.push_back((Access.Value & 0x40) != 0 ? "r" : "w");
    } else {
      ASSERT_EQ(Access.Port, 0xC00);
      Burst.push_back(static_cast<char>(Access.Value));
    }
  }
  Shape.push_back(Burst);
  EXPECT_THAT(Shape, ElementsAreArray({"r", "0123456789abcdef", "w", "w", "r", "ghijklmnopqrstuv", "w", "w", "r",
                                       "wxyzABCD"}));
}

TEST_F(FixedUart, EmptyWriteWaitsForTheTransmitterAndSendsNothing) {
  Capture.Fixed().Preset(0x0001, 0x03);
  Capture.Fixed().HoldTransmitterBusy(2, 0x20);
  EXPECT_EQ(Write(""), 0u);
  std::vector<PortAccess> Log = UartLog();
  std::vector<PortAccess> Tail(Log.begin() + 8, Log.end());
  EXPECT_THAT(Tail, ElementsAreArray({In(0xC05, 0x40), In(0xC05, 0x40), In(0xC05, 0x60)}));
  EXPECT_EQ(Capture.FixedTranscript(), "");
}

TEST_F(FixedUart, UartReprogrammedBetweenWritesIsSetUpAgain) {
  EXPECT_EQ(Write("a"), 1u);
  Capture.Fixed().Preset(0x000C, 0x1B);  // something else changed the line settings
  Capture.Machine().ClearPortLog();
  EXPECT_EQ(Write("b"), 1u);
  EXPECT_EQ(Capture.Fixed().Divisor(), 1);
  EXPECT_EQ(Capture.Fixed().LineControl(), 0x03);
  EXPECT_EQ(Capture.FixedTranscript(), "ab");
}
