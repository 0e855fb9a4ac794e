// The module booted on an emulated PC from the flash image: every UART transcript compared byte for byte
// with the text the module prints for the scenario, and the harness's verdict on its own checks (MM7 on
// every processor, the table before and after permanent memory, the provider's block, the statuses of
// each call); flash images with damaged files, and a volume with PEIMs that wait.
//
// The scenario (Harness/Scenario.cpp): a consumer calls _ProgramPrmrr before the reserved-memory
// provider exists, after it installed its PPI and once more; another module fills table slots 1, 4, 9
// (high half only) and 15 (moving to 0); the HOB list moves from 0x400000 to 0x800000, so the table
// moves from 0x400050 to 0x800050.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "BootRun.h"
#include "ProcessorLines.h"
#include "Transcripts.h"

namespace {

using namespace Transcripts;

struct TRANSCRIPT_CASE {
  BOOT_SETTINGS Settings;
  std::string PlatformUart;
  std::string FixedUart;
};

BOOT_SETTINGS Settings(const std::string &Name, int Processors, const std::string &Mp, bool Provider,
                       std::optional<int> DebugConfiguration) {
  BOOT_SETTINGS Result;
  Result.Name = Name;
  Result.Processors = Processors;
  Result.MpServices = Mp;
  Result.ProviderPresent = Provider;
  Result.DebugConfiguration = DebugConfiguration;
  return Result;
}

BOOT_SETTINGS Foundation(BOOT_SETTINGS Settings, const std::string &Behaviour) {
  Settings.Foundation = Behaviour;
  return Settings;
}

BOOT_SETTINGS AfterMemory(BOOT_SETTINGS Settings) {
  Settings.Dispatch = "after-memory";
  return Settings;
}

BOOT_SETTINGS Late(BOOT_SETTINGS Settings) {
  Settings.ProviderLate = true;
  return Settings;
}

// Every behaviour of the PEI Foundation that ./run offers, each alone and combined (shadowed or in-place, then
// moving, then no-shadow or shadow-fails), with each dispatch time, in the default scenario. Run in place
// without a RegisterForShadow that works, the module refuses and only the table's play is seen; in place with
// one, it enters twice; dispatched after memory, its notification runs inside its constructor.
std::vector<TRANSCRIPT_CASE> EveryBehaviourAndDispatch() {
  struct WORD {
    const char *Option;  // as --foundation takes it
    const char *Name;    // in the test's name
  };
  std::vector<TRANSCRIPT_CASE> Cases;
  for (const bool AfterMemoryDispatch : {false, true}) {
    for (const WORD Place : {WORD{"shadowed", "Shadowed"}, WORD{"in-place", "InPlace"}}) {
      for (const WORD Moving : {WORD{"", ""}, WORD{",moving", "Moving"}}) {
        for (const WORD Shadow : {WORD{"", ""}, WORD{",no-shadow", "NoShadow"}, WORD{",shadow-fails", "ShadowFails"}}) {
          const std::string Behaviour = std::string(Place.Option) + Moving.Option + Shadow.Option;
          if (Behaviour == "shadowed" && !AfterMemoryDispatch) {
            continue;  // the listed FourProcessorsConfiguration0E
          }
          const bool InPlace = std::string(Place.Option) == "in-place";
          const bool Refuses = InPlace && *Shadow.Option != '\0';
          const std::string Text =
              AfterMemoryDispatch ? AfterMemoryReloadLine + AfterMemorySyncLine + EntryLine +
                                        (Refuses ? InPlaceRefusalLine : (InPlace ? EntryLine : "") + WithProviderCalls)
              : Refuses           ? InPlaceRefusalTranscript
              : InPlace           ? InPlaceTranscript
                                  : FullTranscript;
          const std::string Name = std::string("Behaviour") + Place.Name + Moving.Name + Shadow.Name +
                                   (AfterMemoryDispatch ? "AfterMemory" : "");
          const BOOT_SETTINGS Boot = Foundation(Settings(Name, 4, "early", true, 0x0E), Behaviour);
          Cases.push_back({AfterMemoryDispatch ? AfterMemory(Boot) : Boot, Text, Text});
        }
      }
    }
  }
  return Cases;
}

const std::vector<TRANSCRIPT_CASE> &TranscriptCases() {
  static const std::vector<TRANSCRIPT_CASE> Cases = [] {
    std::vector<TRANSCRIPT_CASE> Listed = {
        // Port 0xC8B without a device reads 0xFF: taken as 0x0B, every level, fixed UART only.
        {Settings("FourProcessorsConfigurationUnset", 4, "early", true, std::nullopt), "", FullTranscript},
        // 0x0E: level 2, both UARTs.
        {Settings("FourProcessorsConfiguration0E", 4, "early", true, 0x0E), FullTranscript, FullTranscript},
        {Settings("FourProcessorsMpServicesLate", 4, "late", true, 0x0E), FullTranscript, FullTranscript},
        // The broadcast still prints its line; StartupAllAPs answers EFI_NOT_STARTED, which is not reported.
        {Settings("OneProcessor", 1, "early", true, 0x0E), FullTranscript, FullTranscript},
        {Settings("OneProcessorMpServicesLate", 1, "late", true, 0x0E), FullTranscript, FullTranscript},
        // No MP services PPI: the module waits for it, so there is no broadcast line.
        {Settings("MpServicesNever", 4, "never", true, 0x0E), EntryLine + WithProviderCalls + MigrationLines,
         EntryLine + WithProviderCalls + MigrationLines},
        {Settings("ProviderAbsent", 4, "early", false, 0x0E),
         EntryLine + WithoutProviderCalls + MigrationLines + SyncLine,
         EntryLine + WithoutProviderCalls + MigrationLines + SyncLine},
        // 0x05: level 1 (errors and warnings only), platform UART only.
        {Settings("Configuration05", 4, "early", true, 0x05), WithProviderCalls, ""},
        {Settings("Configuration05ProviderAbsent", 4, "early", false, 0x05), WithoutProviderCalls, ""},
        // 0x00: nothing passes.
        {Settings("Configuration00", 4, "early", true, 0x00), "", ""},
        // The PEI Foundation's behaviours (Harness/README.md): in place from read-only flash the module
        // registers for shadowing and the adapter PPI comes with its second entry, after permanent memory; a
        // foundation that moves its services table leaves the module's text as it was.
        {Foundation(Settings("InPlaceMpServicesLate", 1, "late", true, 0x0E), "in-place"),
         EntryLine + MigrationLines + EntryLine + WithProviderCalls + SyncLine,
         EntryLine + MigrationLines + EntryLine + WithProviderCalls + SyncLine},
        // Level 1: only the error lines, of the shadowed instance's calls.
        {Foundation(Settings("InPlaceConfiguration05", 4, "early", true, 0x05), "in-place"), WithProviderCalls, ""},
        {Late(Foundation(Settings("InPlaceProviderLate", 2, "early", true, 0x0E), "in-place")), InPlaceTranscript,
         InPlaceTranscript},
        // Without RegisterForShadow the module refuses in place; a writable image never asks for it.
        {Foundation(Settings("InPlaceNoShadowConfiguration05", 4, "early", true, 0x05), "in-place,no-shadow"),
         InPlaceRefusalLine, ""},
        // A RegisterForShadow that answers an error: the same refusal.
        {Foundation(Settings("InPlaceShadowFails", 2, "early", true, 0x0E), "in-place,shadow-fails"),
         InPlaceRefusalTranscript, InPlaceRefusalTranscript},
        // Dispatched first after permanent memory: the table is made there, published and broadcast at once.
        {AfterMemory(Foundation(Settings("DispatchAfterMemoryMovingMpServicesLate", 2, "late", true, 0x0E), "moving")),
         AfterMemoryReloadLine + EntryLine + WithProviderCalls + AfterMemorySyncLine,
         AfterMemoryReloadLine + EntryLine + WithProviderCalls + AfterMemorySyncLine},
        // The provider comes after permanent memory, and the consumer's second call with it: under a moving
        // foundation that call finds the provider only through the services table of now.
        {Late(Settings("ProviderLate", 4, "early", true, 0x0E)), ProviderLateTranscript, ProviderLateTranscript},
        {Late(Foundation(Settings("MovingProviderLate", 4, "early", true, 0x0E), "moving")), ProviderLateTranscript,
         ProviderLateTranscript},
        {Late(Foundation(Settings("MovingProviderLateMpServicesLate", 2, "late", true, 0x0E), "moving")),
         EntryLine + ProgramPrmrrLines("Not Found") + MigrationLines + ProgramPrmrrLines("Success") +
             ProgramPrmrrLines("Unsupported") + SyncLine,
         EntryLine + ProgramPrmrrLines("Not Found") + MigrationLines + ProgramPrmrrLines("Success") +
             ProgramPrmrrLines("Unsupported") + SyncLine},
    };
    const std::vector<TRANSCRIPT_CASE> Generated = EveryBehaviourAndDispatch();
    Listed.insert(Listed.end(), Generated.begin(), Generated.end());
    return Listed;
  }();
  return Cases;
}

// Test names carry the case's name; print only that for the parameter.
void PrintTo(const TRANSCRIPT_CASE &Case, std::ostream *Stream) { *Stream << Case.Settings.Name; }

class QemuBoot : public testing::TestWithParam<TRANSCRIPT_CASE> {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
  }
};

TEST_P(QemuBoot, TranscriptsAndVerdict) {
  const TRANSCRIPT_CASE &Case = GetParam();
  const BOOT_RESULT Result = Boot(Case.Settings);
  EXPECT_EQ(Result.PlatformUart, Case.PlatformUart) << "platform UART (COM1)";
  EXPECT_EQ(Result.FixedUart, Case.FixedUart) << "fixed UART (0xC00)";
  EXPECT_EQ(Result.Verdict, 0) << Result.Report;
  EXPECT_NE(Result.Report.find("RESULT: PASS"), std::string::npos) << Result.Report;
  const std::string Behaviour = "," + Case.Settings.Foundation + ",";
  const bool InPlace = Behaviour.find(",in-place,") != std::string::npos;
  const bool NoShadow = Behaviour.find(",no-shadow,") != std::string::npos ||
                        Behaviour.find(",shadow-fails,") != std::string::npos;
  const bool AfterMemory = Case.Settings.Dispatch == "after-memory";
  const auto Shows = [&Result](const std::string &Line) {
    EXPECT_NE(Result.Report.find(Line), std::string::npos) << "no line \"" << Line << "\" in\n" << Result.Report;
  };
  if (InPlace) {
    Shows("ok   it was rebased for where it lies");
  } else {
    // The image really was moved and fixed up.
    EXPECT_TRUE(std::regex_search(Result.Report, std::regex("[1-9][0-9]* base relocations applied"))) << Result.Report;
  }
  if (InPlace && NoShadow) {
    // It ran where it lies, refused with its status and published no adapter PPI, then or later.
    Shows("ok   the entry point of \"Corvale\" returned EFI_WRITE_PROTECTED");
    if (!AfterMemory) {  // the consumer's look before permanent memory
      Shows("ok   LocatePpi(adapter PPI) = EFI_NOT_FOUND, as expected: the module runs in place, cannot be shadowed");
    }
    Shows("ok   LocatePpi(adapter PPI) = EFI_NOT_FOUND, as expected: the module refused in place");
  } else if (InPlace) {
    // It asked to be shadowed; the foundation loaded it again into pages of permanent memory and entered it.
    Shows("\"Corvale\" registered for shadowing: RegisterForShadow = EFI_SUCCESS");
    Shows("ok   the entry point of \"Corvale\" returned EFI_SUCCESS");
    Shows("ok   it lies in those pages of permanent memory, not in the image load area");
    Shows("ok   the shadowed entry point of \"Corvale\" returned EFI_SUCCESS");
    Shows("ok   the module, run in place, was shadowed into permanent memory and entered again");
    Shows("ok   RegisterForShadow(\"Corvale\"'s file), now that it is shadowed = EFI_ALREADY_STARTED");
    Shows("ok   RegisterForShadow(a handle that is no PEIM's file) = EFI_NOT_FOUND");
    if (!AfterMemory) {
      Shows("ok   LocatePpi(adapter PPI) = EFI_NOT_FOUND, as expected: the module runs in place and installs it once");
    }
  }
  if (!(InPlace && NoShadow)) {
    Shows("ok   LocatePpi(adapter PPI) = EFI_SUCCESS");
    Shows("ok   the whole adapter PPI (head, block, service addresses) is as expected after ServiceUnsupported");
  }
  if (Behaviour.find(",no-shadow,") != std::string::npos) {
    Shows("ok   the services table has revision 0x0000005B, before PI 1.0");
  }
  if (AfterMemory) {
    Shows("ok   the HOB list in permanent memory holds the static pointer table HOB");
  } else {
    Shows("ok   every slot in use holds its record's NewPointer, high half zero");
  }
  Shows("ok   it is the list's only table HOB");
  // Descriptors that a module keeps in a HOB are found where the list went.
  Shows("ok   LocatePpi finds its PPI through the descriptor's copy in the moved list");
  Shows("ok   the PPI it waits for, installed now (EFI_SUCCESS), calls it once through its notify descriptor's copy");
  if (Behaviour.find(",moving,") != std::string::npos) {
    EXPECT_NE(Result.Report.find("ok   the services table moved from"), std::string::npos) << Result.Report;
    EXPECT_NE(Result.Report.find("ok   the old services table holds the poison word"), std::string::npos)
        << Result.Report;
  }
  if (Case.Settings.MpServices != "never" && Case.Settings.Processors > 1) {
    EXPECT_EQ(EveryApplicationProcessorChecked(Result.Report, Case.Settings.Processors), "") << Result.Report;
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, QemuBoot, testing::ValuesIn(TranscriptCases()),
                         [](const testing::TestParamInfo<TRANSCRIPT_CASE> &Info) { return Info.param.Settings.Name; });

// An assertion halt byte that asks for halts changes nothing when no check fails.
TEST(QemuBootHaltByte, HaltingConfigurationWithoutFailedChecksBootsThrough) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  BOOT_SETTINGS Halting = Settings("HaltOnAssertion", 2, "early", true, 0x0E);
  Halting.AssertionHalt = 0x40;
  const BOOT_RESULT Result = Boot(Halting);
  EXPECT_EQ(Result.FixedUart, FullTranscript);
  EXPECT_EQ(Result.Verdict, 0) << Result.Report;
}

struct BAD_IMAGE_CASE {
  const char *Name;
  size_t Offset;        // where the built image is changed
  std::string Bytes;    // what is written there; empty: the file is cut at Offset
  const char *Reason;   // the loader's words
};

void PrintTo(const BAD_IMAGE_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

class QemuBootBadImage : public testing::TestWithParam<BAD_IMAGE_CASE> {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
  }
};

TEST_P(QemuBootBadImage, IsRefusedAndNeverRuns) {
  const BAD_IMAGE_CASE &Case = GetParam();
  std::string Image = BuiltImage();
  ASSERT_GT(Image.size(), 64u);
  if (Case.Bytes.empty()) {
    Image.resize(Case.Offset);
  } else {
    Image.replace(Case.Offset, Case.Bytes.size(), Case.Bytes);
  }
  BOOT_SETTINGS Bad = Settings(std::string("Bad") + Case.Name, 1, "early", true, 0x0E);
  Bad.Flash = FlashWithModule(std::string("Bad") + Case.Name, Image);
  ASSERT_FALSE(Bad.Flash.empty());
  const BOOT_RESULT Result = Boot(Bad);
  EXPECT_EQ(Result.Verdict, 1) << Result.Report;
  EXPECT_NE(Result.Report.find(std::string("REFUSED: not a valid IA32 TE image: ") + Case.Reason), std::string::npos)
      << Result.Report;
  EXPECT_EQ(Result.PlatformUart, "");
  EXPECT_EQ(Result.FixedUart, "");
}

INSTANTIATE_TEST_SUITE_P(
    Loader, QemuBootBadImage,
    testing::Values(BAD_IMAGE_CASE{"Signature", 0, "MZ", "no TE signature (\"VZ\")"},
                    BAD_IMAGE_CASE{"Machine", 2, std::string("\x64\x86", 2),
                                   "the image is not for IA32 (machine 0x014C)"},
                    BAD_IMAGE_CASE{"SectionTableCut", 60, "", "the section table runs past the end of the file"},
                    BAD_IMAGE_CASE{"EntryPoint", 8, std::string("\xF0\xFF\xFF\x7F", 4),
                                   "the entry point lies in no section"},
                    BAD_IMAGE_CASE{"RelocationDirectory", 24, std::string("\xF0\xFF\xFF\x7F", 4),
                                   "the base relocation directory does not lie within the bytes that one section "
                                   "takes from the file"}),
    [](const testing::TestParamInfo<BAD_IMAGE_CASE> &Info) { return std::string(Info.param.Name); });

// One boot with a damaged file in the flash's firmware volume: the walk refuses it, nothing is loaded or
// dispatched from it, the module prints nothing and the boot fails its checks.
struct DAMAGED_FLASH_CASE {
  const char *Name;
  size_t (*Offset)(const std::string &Flash);  // the byte that is changed
  const char *Refusal;
};

void PrintTo(const DAMAGED_FLASH_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

// The module's file is the volume's first: it begins where the volume header ends (its HeaderLength).
size_t ModuleFileOffset(const std::string &Flash) {
  return static_cast<uint8_t>(Flash[0x30]) | static_cast<uint8_t>(Flash[0x31]) << 8;
}

const std::string ModuleFileName = CORVALE_FILE_GUID;

class QemuBootDamagedFlash : public testing::TestWithParam<DAMAGED_FLASH_CASE> {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
  }
};

TEST_P(QemuBootDamagedFlash, TheFileIsRefusedAndNothingIsDispatchedFromIt) {
  const DAMAGED_FLASH_CASE &Case = GetParam();
  std::string Flash = BuiltFlash();
  ASSERT_EQ(Flash.size(), 0x40000u);
  const size_t Offset = Case.Offset(Flash);
  ASSERT_LT(Offset, Flash.size());
  Flash[Offset] = static_cast<char>(Flash[Offset] ^ 0x01);
  BOOT_SETTINGS Damaged = Settings(std::string("Damaged") + Case.Name, 2, "early", true, 0x0E);
  Damaged.Flash = WriteImageFile(Damaged.Name + ".flash", Flash);
  const BOOT_RESULT Result = Boot(Damaged);
  EXPECT_EQ(Result.Verdict, 1) << Result.Report;
  EXPECT_NE(Result.Report.find(Case.Refusal), std::string::npos) << Result.Report;
  EXPECT_EQ(Result.Report.find("Loading \"Corvale\""), std::string::npos) << Result.Report;
  EXPECT_EQ(Result.Report.find("Dispatched"), std::string::npos) << Result.Report;
  EXPECT_NE(Result.Report.find("FAIL the module was dispatched from the firmware volume"), std::string::npos)
      << Result.Report;
  EXPECT_EQ(Result.PlatformUart, "");
  EXPECT_EQ(Result.FixedUart, "");
}

INSTANTIATE_TEST_SUITE_P(
    Volume, QemuBootDamagedFlash,
    testing::Values(
        // A byte of the TE image inside the module's file: that file alone is refused.
        DAMAGED_FLASH_CASE{"TeByte", [](const std::string &Flash) { return Flash.find("VZ") + 0x200; },
                           "REFUSED: file DBB6BF53-2360-4F01-9D10-E8041668EE0C at offset 0x48: its file checksum is "
                           "wrong"},
        // The file's header checksum: the walk cannot trust the file's size, so the whole volume is refused.
        DAMAGED_FLASH_CASE{"FileHeaderChecksum", [](const std::string &Flash) { return ModuleFileOffset(Flash) + 0x10; },
                           "REFUSED: the firmware volume, at its file DBB6BF53-2360-4F01-9D10-E8041668EE0C at offset "
                           "0x48: its header checksum is wrong"}),
    [](const testing::TestParamInfo<DAMAGED_FLASH_CASE> &Info) { return std::string(Info.param.Name); });

// A volume with two more PEIMs, copies of the module under other file names: "Waiter", ahead of the module
// in the volume, waits for the adapter PPI and is dispatched once the module's entry point installed it;
// "Never" waits for a PPI that nobody installs and is reported as never dispatched at the end.
TEST(QemuBootDispatch, APeimWaitsForItsPpiAndOneWhoseExpressionStaysFalseIsNeverDispatched) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  const std::string Waiter =
      PeimFile("Waiter", "6D1E5F0A-3B47-4C1D-9E22-7A0B5C3D8E41", "PUSH 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C END");
  const std::string Never =
      PeimFile("Never", "0C9A7B2E-55D1-4E6F-8A3B-19F2C4D6E870", "PUSH 7F3E1D2C-0B4A-4958-8677-A5B4C3D2E1F0 END");
  ASSERT_FALSE(Waiter.empty());
  ASSERT_FALSE(Never.empty());
  BOOT_SETTINGS Waiting = Settings("WaitingPeims", 2, "early", true, 0x0E);
  Waiting.Flash = FlashOf("WaitingPeims", {Waiter, CORVALE_FFS, Never});
  ASSERT_FALSE(Waiting.Flash.empty());
  const BOOT_RESULT Result = Boot(Waiting);
  // Both copies print their entry line; the rest is the module's alone.
  EXPECT_EQ(Result.FixedUart, EntryLine + FullTranscript);
  EXPECT_EQ(Result.PlatformUart, EntryLine + FullTranscript);
  const size_t Module = Result.Report.find("Dispatched \"Corvale\"");
  const size_t Waited = Result.Report.find("Dispatched \"Waiter\"");
  EXPECT_NE(Module, std::string::npos) << Result.Report;
  EXPECT_NE(Waited, std::string::npos) << Result.Report;
  EXPECT_LT(Module, Waited) << "the waiting PEIM comes after the installation it waits for";
  EXPECT_NE(Result.Report.find("Never dispatched: \"Never\" (0C9A7B2E-55D1-4E6F-8A3B-19F2C4D6E870)"),
            std::string::npos)
      << Result.Report;
  EXPECT_NE(Result.Report.find("FAIL no PEIM is left waiting (1 never dispatched)"), std::string::npos)
      << Result.Report;
  EXPECT_NE(Result.Report.find("Checks: "), std::string::npos);
  EXPECT_NE(Result.Report.find(", failed: 1\n"), std::string::npos) << "that is the only failed check";
  EXPECT_EQ(Result.Verdict, 1) << Result.Report;
}

// An image that faults at its first instruction: the harness's exception gate reports it, names the
// exception, the place in the TE image and the return addresses on the stack, with their functions and
// source lines from the debug files, and ends QEMU without a verdict.
TEST(QemuBootFault, AFaultingImageEndsTheBootWithoutAVerdict) {
  if (!QemuAvailable()) {
    GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
  }
  std::string Image = BuiltImage();
  ASSERT_GT(Image.size(), 40u);
  const auto Field = [&Image](size_t Offset, size_t Size) {
    uint32_t Value = 0;
    for (size_t Index = 0; Index < Size; ++Index) {
      Value |= static_cast<uint32_t>(static_cast<uint8_t>(Image[Offset + Index])) << (8 * Index);
    }
    return Value;
  };
  const size_t EntryOffset = Field(8, 4) - Field(6, 2) + 40;  // AddressOfEntryPoint, StrippedSize
  ASSERT_LT(EntryOffset + 2, Image.size());
  Image.replace(EntryOffset, 2, "\x0F\x0B");  // UD2
  BOOT_SETTINGS Faulting = Settings("FaultAtEntry", 1, "early", true, 0x0E);
  Faulting.Flash = FlashWithModule("FaultAtEntry", Image);
  ASSERT_FALSE(Faulting.Flash.empty());
  const BOOT_RESULT Result = Boot(Faulting);
  EXPECT_EQ(Result.Verdict, 2) << Result.Report;
  EXPECT_NE(Result.Report.find("EXCEPTION: vector 6, invalid opcode (#UD),"), std::string::npos) << Result.Report;
  char Place[32];
  std::snprintf(Place, sizeof(Place), "Corvale.te+0x%X", Field(8, 4));
  EXPECT_NE(Result.Report.find(std::string("\n  at EIP: ") + Place + "\n"), std::string::npos) << Result.Report;
  const int EntryLine = LineHolding("Ppi/Corvale/AutoGen.cpp", "EFI_STATUS ModuleEntryPoint(");
  ASSERT_GT(EntryLine, 0);
  EXPECT_NE(Result.Report.find(std::string("\n  EIP ") + Place + ": ModuleEntryPoint (Ppi/Corvale/AutoGen.cpp:" +
                               std::to_string(EntryLine) + ")\n"),
            std::string::npos)
      << Result.Report;
  // The harness's own frames: the dispatch that called the entry point.
  const int CallLine = LineHolding("PeiFoundation/PeiFoundation.cpp", "= EntryPoint(FileHandle,");
  ASSERT_GT(CallLine, 0);
  EXPECT_TRUE(std::regex_search(Result.Report, std::regex("\n  called from harness 0x[0-9A-F]{8}: PeiFoundationDispatch "
                                                          "\\(PeiFoundation/PeiFoundation.cpp:" +
                                                          std::to_string(CallLine) + "\\)\n")))
      << Result.Report;
  EXPECT_EQ(Result.Report.find("RESULT:"), std::string::npos) << Result.Report;
  EXPECT_EQ(Result.FixedUart, "");
}

}  // namespace
