// The platform UART: its base and enable flag come from the boot package's data in physical memory,
// read afresh on every write, and it is used as found, one byte per wait.
#include "PortAccessPrinting.h"

#include <Library/SerialPortLib.h>
#include <SerialCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bench::QRB_PLATFORM_DATA;
using Simulated::In;
using Simulated::Out;
using Simulated::PhysicalAccess;
using testing::ElementsAreArray;

namespace {

// The tests lay out boot data in simulated physical memory, call the enable lookup, the base
// lookup or PlatformUartWrite, and compare results, port accesses and the exact sequence of memory
// reads. Both lookups follow the pointer at 0xFED00148 to the global data, test its signature and
// the byte at 0x15, and go on to the parameter block. Where a test fails they fall back to enabled
// and to base 0x3F8. A write asks for the enable byte first and the base second, and sends only if
// both are nonzero.
constexpr UINT32 Global = QRB_PLATFORM_DATA::DefaultGlobalDataAddress;
constexpr UINT32 Block = QRB_PLATFORM_DATA::DefaultParameterBlockAddress;

class PlatformUart : public testing::Test {
 protected:
  UINTN Write(const std::string &Text) {
    return PlatformUartWrite(reinterpret_cast<const UINT8 *>(Text.data()), static_cast<UINTN>(Text.size()));
  }

  // Declared before Capture, so it is destroyed after it and is still there while Capture is torn
  // down.
  Bench::Uart16550 Other;  // a platform UART somewhere else than 0x3F8
  Bench::SerialCapture Capture;
};

struct BootDataCase {
  const char *Name;
  QRB_PLATFORM_DATA Data;
  bool PlaceData;  // false: only the pointer at 0xFED00148
  // The byte that the enable lookup should return, unchanged: 0x5A stays 0x5A and is not reduced
  // to 1.
  UINT8 Enabled;
  UINT16 Base;
};

// Starts from valid default data and applies one change, so that a case states just what differs.
// The lambdas capture nothing, which is what lets them convert to the plain function pointer taken
// here.
QRB_PLATFORM_DATA With(void (*Change)(QRB_PLATFORM_DATA &)) {
  QRB_PLATFORM_DATA Data;
  Change(Data);
  return Data;
}

// Cases that expect a fallback often store the opposite values, enable 0 and base 0x2F8, so that
// data wrongly read would show. The block signature guards the base but not the enable byte: with
// a wrong one the base falls back to 0x3F8, while an enable byte of 0 still turns the output off.
const BootDataCase BootDataCases[] = {
    {"NoPointer", With([](QRB_PLATFORM_DATA &D) { D.GlobalDataAddress = 0; }), false, 1, 0x3F8},
    {"AllOnesPointer", With([](QRB_PLATFORM_DATA &D) { D.GlobalDataAddress = 0xFFFFFFFF; }), false, 1, 0x3F8},
    {"Valid", With([](QRB_PLATFORM_DATA &D) { D.PlatformUartBase = 0x2F8; }), true, 1, 0x2F8},
    {"ValidEnableByteNotOne", With([](QRB_PLATFORM_DATA &D) { D.SerialDebugEnable = 0x5A; }), true, 0x5A, 0x3F8},
    {"ValidDisabled", With([](QRB_PLATFORM_DATA &D) { D.SerialDebugEnable = 0; D.PlatformUartBase = 0x2F8; }),
     true, 0, 0x2F8},
    {"ValidBaseZero", With([](QRB_PLATFORM_DATA &D) { D.PlatformUartBase = 0; }), true, 1, 0},
    {"WrongQrbSignature",
     With([](QRB_PLATFORM_DATA &D) { D.Signature = 0x44425252; D.SerialDebugEnable = 0; D.PlatformUartBase = 0x2F8; }),
     true, 1, 0x3F8},
    {"TestedByteSet",
     With([](QRB_PLATFORM_DATA &D) { D.TestedByte = 1; D.SerialDebugEnable = 0; D.PlatformUartBase = 0x2F8; }),
     true, 1, 0x3F8},
    {"NoParameterBlock", With([](QRB_PLATFORM_DATA &D) { D.ParameterBlockAddress = 0; }), true, 1, 0x3F8},
    {"WrongBlockSignatureStillEnabledByBlock",
     With([](QRB_PLATFORM_DATA &D) { D.ParameterBlockSignature = "VXNUPD_X"; D.PlatformUartBase = 0x2F8; }),
     true, 1, 0x3F8},
    {"WrongBlockSignatureDisabledByBlock",
     With([](QRB_PLATFORM_DATA &D) { D.ParameterBlockSignature = "XXNUPD_M"; D.SerialDebugEnable = 0; }),
     true, 0, 0x3F8},
};

}  // namespace

TEST_F(PlatformUart, BootDataDecidesEnableAndBase) {
  Other.AttachAt(0x2F8);
  for (const BootDataCase &Case : BootDataCases) {
    SCOPED_TRACE(Case.Name);
    // Each case starts from a reset machine, with both UARTs attached again and their transcripts
    // emptied, so that bytes from an earlier case cannot satisfy this one.
    Capture.Machine().Reset();
    Capture.Platform().ClearTranscript();
    Capture.Platform().AttachAt(0x3F8);
    Other.ClearTranscript();
    Other.AttachAt(0x2F8);
    if (Case.PlaceData) {
      Bench::PlaceQrbPlatformData(Case.Data);
    } else {
      Bench::PlaceQrbPointer(Case.Data.GlobalDataAddress);
    }
    EXPECT_EQ(PlatformSerialDebugEnabled(), Case.Enabled);
    EXPECT_EQ(GetPlatformUartBase(), Case.Base);

    // A base of 0 stops the write as surely as a cleared enable byte; the count returned is then
    // 0.
    bool Sends = Case.Enabled != 0 && Case.Base != 0;
    EXPECT_EQ(Write("ok\r\n"), Sends ? 4u : 0u);
    EXPECT_EQ(Capture.PlatformTranscript(), Sends && Case.Base == 0x3F8 ? "ok\r\n" : "");
    EXPECT_EQ(Other.Transcript(), Sends && Case.Base == 0x2F8 ? "ok\r\n" : "");
  }
}

// Each lookup stops at the first test that fails, so its expected list ends with the read that
// failed it. The block signature is read as two 4-byte halves, and as only its last letter is
// wrong in the final case, both halves appear but the base at 0x1EC does not.
TEST_F(PlatformUart, BootDataIsReadInOrderAndNotPastAFailedTest) {
  struct Case {
    const char *Name;
    QRB_PLATFORM_DATA Data;
    std::vector<PhysicalAccess> EnableReads;
    std::vector<PhysicalAccess> BaseReads;
  } Cases[] = {
      {"Valid",
       {},
       {{0xFED00148, 4}, {Global, 4}, {Global + 0x15, 1}, {Global + 0x5C, 4}, {Block + 0x1EA, 1}},
       {{0xFED00148, 4}, {Global, 4}, {Global + 0x15, 1}, {Global + 0x5C, 4}, {Block, 4}, {Block + 4, 4},
        {Block + 0x1EC, 2}}},
      {"NoPointer", With([](QRB_PLATFORM_DATA &D) { D.GlobalDataAddress = 0; }), {{0xFED00148, 4}}, {{0xFED00148, 4}}},
      {"WrongSignature", With([](QRB_PLATFORM_DATA &D) { D.Signature = 0; }), {{0xFED00148, 4}, {Global, 4}},
       {{0xFED00148, 4}, {Global, 4}}},
      {"TestedByteSet", With([](QRB_PLATFORM_DATA &D) { D.TestedByte = 0x80; }),
       {{0xFED00148, 4}, {Global, 4}, {Global + 0x15, 1}}, {{0xFED00148, 4}, {Global, 4}, {Global + 0x15, 1}}},
      {"WrongBlockSignature", With([](QRB_PLATFORM_DATA &D) { D.ParameterBlockSignature = "VXNUPD_m"; }),
       {{0xFED00148, 4}, {Global, 4}, {Global + 0x15, 1}, {Global + 0x5C, 4}, {Block + 0x1EA, 1}},
       {{0xFED00148, 4}, {Global, 4}, {Global + 0x15, 1}, {Global + 0x5C, 4}, {Block, 4}, {Block + 4, 4}}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    Capture.Machine().Reset();
    Bench::PlaceQrbPlatformData(Each.Data);
    PlatformSerialDebugEnabled();
    EXPECT_THAT(Capture.Machine().PhysicalReadLog(), ElementsAreArray(Each.EnableReads));
    Capture.Machine().ClearPhysicalReadLog();
    GetPlatformUartBase();
    EXPECT_THAT(Capture.Machine().PhysicalReadLog(), ElementsAreArray(Each.BaseReads));

    // A write makes both lookups afresh, nothing carried from the first to the second.
    Capture.Machine().ClearPhysicalReadLog();
    // Every case here yields a nonzero enable byte, by data or by fallback, so the write always
    // goes on to the base lookup. For valid data that makes 5 reads and then 7.
    PlatformUartWrite(reinterpret_cast<const UINT8 *>("x"), 1);
    std::vector<PhysicalAccess> WriteReads = Each.EnableReads;
    WriteReads.insert(WriteReads.end(), Each.BaseReads.begin(), Each.BaseReads.end());
    EXPECT_THAT(Capture.Machine().PhysicalReadLog(), ElementsAreArray(WriteReads));
  }
}

TEST_F(PlatformUart, EnableIsTestedBeforeTheBaseIsLookedUp) {
  QRB_PLATFORM_DATA Data;
  Data.SerialDebugEnable = 0;
  Bench::PlaceQrbPlatformData(Data);
  EXPECT_EQ(Write("x"), 0u);
  // Had the base been looked up as well, the log would hold 12 reads.
  EXPECT_EQ(Capture.Machine().PhysicalReadLog().size(), 5u);  // the enable lookup only
  EXPECT_TRUE(Capture.Machine().PortLog().empty());
}

TEST_F(PlatformUart, EachByteWaitsForAnEmptyTransmitterAndTheUartIsNeverProgrammed) {
  // The first status read gives 0x20, holding register empty but transmitter still busy, and that
  // is not enough to send. Each byte has a status read of its own, unlike the fixed UART's bursts
  // of up to sixteen.
  Capture.Platform().HoldTransmitterBusy(1, 0x40);
  EXPECT_EQ(Write("ab"), 2u);
  EXPECT_THAT(Capture.Machine().PortLog(),
              ElementsAreArray({In(0x3FD, 0x20), In(0x3FD, 0x60), Out(0x3F8, 'a'), In(0x3FD, 0x60), Out(0x3F8, 'b')}));
  EXPECT_EQ(Capture.Platform().Divisor(), 0x000C);  // as found
  EXPECT_EQ(Capture.PlatformTranscript(), "ab");
}

TEST_F(PlatformUart, EmptyWriteWaitsForBothTransmitterBits) {
  // This holds back the other bit: 0x40 alone does not end the wait either, which takes both bits,
  // 0x60.
  Capture.Platform().HoldTransmitterBusy(1, 0x20);
  EXPECT_EQ(Write(""), 0u);
  EXPECT_THAT(Capture.Machine().PortLog(), ElementsAreArray({In(0x3FD, 0x40), In(0x3FD, 0x60)}));
}

TEST_F(PlatformUart, NullBufferWritesNothing) {
  // The null buffer is refused although the length is 4, before any port is touched.
  EXPECT_EQ(PlatformUartWrite(nullptr, 4), 0u);
  EXPECT_TRUE(Capture.Machine().PortLog().empty());
}
