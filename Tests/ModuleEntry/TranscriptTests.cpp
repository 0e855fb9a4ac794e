// What the module prints on the two UARTs across an entry and two _ProgramPrmrr calls, byte for byte,
// for the configuration bytes and boot data that the platform may present.
#include "ModuleEntryFixture.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

// One row is one full run: the module is entered, _ProgramPrmrr is called twice, and the text at
// 0xC00, 0x3F8 and 0x2F8 is compared whole, so an empty string means that port must stay silent.
struct TranscriptCase {
  const char *Name;
  UINT8 Configuration;
  std::function<void()> BootData;  // placed in physical memory before the entry; none by default
  std::string Fixed;
  std::string Platform;  // at 0x3F8
  std::string Other;     // at 0x2F8
};

const std::string FirstCall = BeginLine + EndLine("Success");
const std::string LaterCall = BeginLine + EndLine("Unsupported");
const std::string Everything = EntryLine + FirstCall + LaterCall;
// The entry line is the only text missing here. BEGIN and END still appear under 0x05 and 0x0D,
// even when the status is Success.
const std::string ErrorsOnly = FirstCall + LaterCall;

// Sets just the two fields that vary and leaves both signatures at their defaults, which the
// wrong-signature cases override.
void ValidBootData(UINT16 Base, UINT8 Enable) {
  Bench::QRB_PLATFORM_DATA Data;
  Data.PlatformUartBase = Base;
  Data.SerialDebugEnable = Enable;
  Bench::PlaceQrbPlatformData(Data);
}

std::vector<TranscriptCase> Cases() {
  return {
      {"UnassignedPortFixedOnlyAllLevels", 0xFF, nullptr, Everything, "", ""},
      {"Nothing", 0x00, nullptr, "", "", ""},
      {"ErrorsToPlatform", 0x05, nullptr, "", ErrorsOnly, ""},
      {"InformationalToBoth", 0x0E, nullptr, Everything, Everything, ""},
      {"ErrorsToBoth", 0x0D, nullptr, ErrorsOnly, ErrorsOnly, ""},
      {"AllLevelsToFixed", 0x0B, nullptr, Everything, "", ""},
      {"FormattedButNoSink", 0x03, nullptr, "", "", ""},
      {"ValidBootDataMovesThePlatformUart", 0x0E, [] { ValidBootData(0x2F8, 1); }, Everything, "", Everything},
      {"ValidBootDataDisablesThePlatformUart", 0x0E, [] { ValidBootData(0x2F8, 0); }, Everything, "", ""},
      {"ValidBootDataBaseZero", 0x06, [] { ValidBootData(0, 1); }, "", "", ""},
      {"AllOnesPointer", 0x06, [] { Bench::PlaceQrbPointer(0xFFFFFFFF); }, "", Everything, ""},
      {"WrongQrbSignature", 0x06,
       [] {
         // The XOR flips the low byte, 0x51 to 0xAE. Base 0x2F8 and enable 0 would both silence
         // 0x3F8 if they were used, so full output there shows that the whole block was ignored.
         Bench::QRB_PLATFORM_DATA Data;
         Data.Signature = 0x44425251 ^ 0xFF;
         Data.PlatformUartBase = 0x2F8;
         Data.SerialDebugEnable = 0;
         Bench::PlaceQrbPlatformData(Data);
       },
       "", Everything, ""},
      {"WrongParameterBlockSignature", 0x06,
       [] {
         Bench::QRB_PLATFORM_DATA Data;
         Data.ParameterBlockSignature = "VXNUPD_N";
         Data.PlatformUartBase = 0x2F8;
         Bench::PlaceQrbPlatformData(Data);
       },
       "", Everything, ""},
      {"WrongParameterBlockSignatureStillDisables", 0x06,
       [] {
         // Counterpart of the case above: a bad parameter block signature discards the base, yet
         // SerialDebugEnable is still obeyed, so nothing is printed.
         Bench::QRB_PLATFORM_DATA Data;
         Data.ParameterBlockSignature = "VXNUPD_N";
         Data.SerialDebugEnable = 0;
         Bench::PlaceQrbPlatformData(Data);
       },
       "", "", ""},
  };
}

}  // namespace

// Order matters in the loop: Uarts resets the simulated machine, so the third UART is attached and
// Fresh is built after it. Fresh then points the IDTR at its own IDT.
TEST_F(ModuleEntry, TranscriptsOfBothUarts) {
  for (const TranscriptCase &Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    // The fixture constructor restores the globals once per test, but this loop enters the module
    // once per case. Without this line the module would start with pointers to the previous case's
    // destroyed objects.
    ModuleGlobals::RestoreAsLoaded();
    Bench::Uart16550 Other;
    Bench::SerialCapture Uarts;
    Other.AttachAt(0x2F8);
    Bench::HostPeiFoundation Fresh;
    Bench::ReservedMemoryProvider Present;
    // Without the provider the first call would return EFI_NOT_FOUND instead of the Success that
    // the expected text contains.
    ASSERT_EQ(Present.Install(Fresh.PeiServices()), EFI_SUCCESS);
    Uarts.SetDebugConfiguration(Case.Configuration);
    // A nullptr in the table gives an empty std::function, and calling that would throw.
    if (Case.BootData) {
      Case.BootData();
    }
    ASSERT_EQ(Fresh.Dispatch(ModuleEntryPoint), EFI_SUCCESS);
    Bench::AdapterPpiConsumer User(Fresh.PeiServices());
    ASSERT_EQ(User.Locate(), EFI_SUCCESS);
    EXPECT_EQ(User.ProgramPrmrr(), EFI_SUCCESS);
    EXPECT_EQ(User.ProgramPrmrr(), EFI_UNSUPPORTED);
    EXPECT_EQ(Uarts.FixedTranscript(), Case.Fixed);
    EXPECT_EQ(Uarts.PlatformTranscript(), Case.Platform);
    EXPECT_EQ(Other.Transcript(), Case.Other);
  }
}

// A failed lookup does not use up the call: once the provider is installed, the next call reaches
// it and returns its status. After that the answer is Unsupported, although the provider itself
// had reported an error.
TEST_F(ModuleEntry, EndLineNamesTheLookupStatus) {
  EnterAndLocate();
  Capture.ClearTranscripts();
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_NOT_FOUND);
  ASSERT_EQ(Provider.Install(Pei.PeiServices()), EFI_SUCCESS);
  Provider.SetProgramStatus(EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Consumer.ProgramPrmrr(), EFI_UNSUPPORTED);
  EXPECT_EQ(Capture.FixedTranscript(), BeginLine + EndLine("Not Found") + BeginLine + EndLine("Out of Resources") +
                                           BeginLine + EndLine("Unsupported"));
}

TEST_F(ModuleEntry, EachMessageReadsTheConfigurationTwiceAndSetsUpTheFixedUartOnce) {
  EnterAndLocate();
  Capture.Machine().ClearPortLog();
  // Four values for two messages: BEGIN reads 0x01 then 0x08, END reads 0x01 then 0x00. A third
  // read in either message would shift the sequence and break the list expected below.
  Capture.SetDebugConfiguration(std::vector<UINT8>{0x01, 0x08, 0x01, 0x00});
  Consumer.ProgramPrmrr();  // BEGIN goes to the fixed UART, END to no sink
  std::vector<UINT16> ConfigurationPorts;
  for (const auto &Access : Capture.Machine().PortLog()) {
    if (Access.Port == 0xC8B) {
      ConfigurationPorts.push_back(Access.Value);
    }
  }
  EXPECT_THAT(ConfigurationPorts, testing::ElementsAre(0x01, 0x08, 0x01, 0x00));
  auto Fixed = Capture.Machine().PortLogBetween(0xC00, 0xC07);
  // Guards the indexing below, which goes up to element 8.
  ASSERT_GE(Fixed.size(), 9u);
  // Offsets from 0xC00 are 16550 registers: 3 is line control, 2 interrupt identification, 5 line
  // status. The line status read at index 8 follows the set-up check; indexes 1 to 6 are not
  // compared.
  EXPECT_EQ(Fixed[0], Simulated::In(0xC03, 0x03));  // the entry has already set the UART up
  EXPECT_EQ(Fixed[7], Simulated::In(0xC02, 0xC1));
  EXPECT_EQ(Fixed[8], Simulated::In(0xC05, 0x60));
}
