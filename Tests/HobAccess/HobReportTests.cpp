// The assertion reports of the HOB operations, as the fixed UART transmits them: which checks fire, in
// which file, with which text, and that the paths that work report nothing.
#include "HandBuiltHobList.h"

#include <AssertionReports.h>
#include <HostPeiFoundation.h>
#include <Library/HobLib.h>
#include <Library/PeiServicesTablePointerLib.h>
#include <SerialCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The scenarios drive the HOB operations into one outcome each and compare the check lines they
// send to the fixed UART with an exact, ordered list. HobReports starts its capture, runs the
// scenario of its REPORT_CASE, then passes the transcript through CheckLines, which keeps the
// check lines and masks their line numbers. The return values are tested inside the scenario, the
// reports afterwards. An empty expected list therefore demands silence, which is how the working
// paths are covered.
constexpr EFI_GUID Wanted = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBA}};
constexpr EFI_GUID Other = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

const std::string HobLib = "ASSERT [Corvale] HobLib.cpp(N): ";
const std::string ServicesPointer = "ASSERT [Corvale] PeiServicesTablePointer.cpp(N): ";

// The transcript's lines, each without its line end and with the line number of a report shown as N, so
// that the tests name the file and the text only.
std::vector<std::string> TranscriptLines(const std::string &Transcript) {
  std::vector<std::string> Lines;
  std::string Text = WithLineNumbersAs(Transcript, "N");
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find("\r\n", Start);
    if (End == std::string::npos) {
      Lines.push_back(Text.substr(Start) + " (no line end)");
      break;
    }
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 2;
  }
  return Lines;
}

// Puts the IDT base 8 bytes into a zeroed array, so the slot directly below it, where the services
// pointer is looked up, reads as null. The calls run in here because the array lives only as long
// as this function. A search then reports at three levels (pointer, list head, walk start), a
// creation at two (pointer, new HOB).
void NoServicesPointerBelowTheIdt(std::function<void()> Calls) {
  alignas(8) UINT8 Idt[8 + 256] = {};
  IA32_DESCRIPTOR Idtr{};
  Idtr.Limit = 0xFF;
  Idtr.Base = reinterpret_cast<UINTN>(Idt + 8);
  Simulated::Machine::Instance().SetIdtr(Idtr);
  Calls();
}

// Name becomes part of the test's name, so it must be unique and a valid identifier fragment.
// Expected lists the reports in the order they are sent.
struct REPORT_CASE {
  const char *Name;
  std::function<void()> Scenario;
  std::vector<std::string> Expected;
};

class HobReports : public ::testing::TestWithParam<REPORT_CASE> {
 protected:
  Bench::SerialCapture Capture;  // first: it resets the machine
};

TEST_P(HobReports, AreTheChecksThatFailed) {
  GetParam().Scenario();
  EXPECT_EQ(TranscriptLines(Capture.FixedTranscript()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HobReports,
    ::testing::Values(
        REPORT_CASE{"EndMarkerFirst",
                    [] {
                      HandBuiltHobList List;
                      List.End();
                      EXPECT_EQ(FindFirstGuidHob(&Wanted), nullptr);
                      EXPECT_EQ(FindNextGuidTypeHob(List.Head()), nullptr);
                    },
                    {}},
        REPORT_CASE{"FoundBehindOtherHobs",
                    [] {
                      HandBuiltHobList List(3);
                      List.Add(EFI_HOB_TYPE_HANDOFF, 56);
                      List.AddGuid(Other, 27);
                      UINT8 *Hob = List.AddGuid(Wanted, 31);
                      List.End();
                      EXPECT_EQ(FindFirstGuidHob(&Wanted), Hob);
                    },
                    {}},
        REPORT_CASE{"BuiltAndFound",
                    [] {
                      Bench::HostPeiFoundation Pei;
                      void *Data = BuildGuidDataHob(&Wanted, 320);
                      ASSERT_NE(Data, nullptr);
                      EXPECT_EQ(static_cast<UINT8 *>(FindFirstGuidHob(&Wanted)) + 24, Data);
                    },
                    {}},
        REPORT_CASE{"NullWalkStart", [] { EXPECT_EQ(FindNextGuidTypeHob(nullptr), nullptr); },
                    {HobLib + "HobStart != ((void *) 0)"}},
        REPORT_CASE{"DamagedHobLength",
                    [] {
                      HandBuiltHobList List;
                      List.AddGuid(Other);
                      List.Add(3, 0);
                      List.AddGuid(Wanted);
                      List.End();
                      EXPECT_EQ(FindFirstGuidHob(&Wanted), nullptr);
                    },
                    {HobLib + "Hob->HobLength >= sizeof (EFI_HOB_GENERIC_HEADER)"}},
        REPORT_CASE{"GuidHobShorterThanItsHeader",
                    [] {
                      HandBuiltHobList List;
                      List.AddGuid(Other);
                      List.Add(EFI_HOB_TYPE_GUID_EXTENSION, 16);
                      List.AddGuid(Wanted);
                      List.End();
                      EXPECT_EQ(FindFirstGuidHob(&Wanted), nullptr);
                    },
                    {HobLib + "Hob->HobLength >= sizeof (EFI_HOB_GUID_TYPE)"}},
        REPORT_CASE{"CreateHobFails",
                    [] {
                      Bench::HostPeiFoundation Pei;
                      Pei.Faults().CreateHobStatus = EFI_OUT_OF_RESOURCES;
                      EXPECT_EQ(BuildGuidDataHob(&Wanted, 320), nullptr);
                    },
                    {HobLib + "Hob != ((void *) 0)"}},
        REPORT_CASE{"CreateHobFailsButWritesAnAddress",
                    [] {
                      Bench::HostPeiFoundation Pei;
                      Pei.Faults().CreateHobStatus = EFI_OUT_OF_RESOURCES;
                      Pei.Faults().CreateHobWritesHob = TRUE;
                      EXPECT_EQ(CreatePeiHob(EFI_HOB_TYPE_GUID_EXTENSION, 344), nullptr);
                    },
                    {HobLib + "Hob != ((void *) 0)"}},
        REPORT_CASE{"HobAreaFull",
                    [] {
                      Bench::HostPeiFoundation Pei(56 + 8 + 64);
                      EXPECT_EQ(BuildGuidDataHob(&Wanted, 320), nullptr);
                    },
                    {HobLib + "Hob != ((void *) 0)"}},
        REPORT_CASE{"DataLongerThanAHobHolds",
                    [] {
                      Bench::HostPeiFoundation Pei;
                      EXPECT_EQ(BuildGuidDataHob(&Wanted, 0x10000 + 320), nullptr);
                    },
                    {HobLib + "DataLength <= (0xFFFF - sizeof (EFI_HOB_GUID_TYPE))"}},
        REPORT_CASE{"GetHobListFails",
                    [] {
                      HandBuiltHobList List;
                      List.End();
                      List.GetHobListStatus = EFI_NOT_FOUND;
                      List.GetHobListWritesList = FALSE;
                      EXPECT_EQ(GetHobListHead(), nullptr);
                    },
                    {"", "ASSERT_EFI_ERROR (Status = Not Found)", HobLib + "!(((INTN)(RETURN_STATUS)(Status)) < 0)",
                     HobLib + "HobList != ((void *) 0)"}},
        REPORT_CASE{"NoServicesPointerWhenSearching",
                    [] { NoServicesPointerBelowTheIdt([] { EXPECT_EQ(FindFirstGuidHob(&Wanted), nullptr); }); },
                    {ServicesPointer + "PeiServices != ((void *) 0)", HobLib + "HobList != ((void *) 0)",
                     HobLib + "HobStart != ((void *) 0)"}},
        REPORT_CASE{"NoServicesPointerWhenCreating",
                    [] { NoServicesPointerBelowTheIdt([] { EXPECT_EQ(BuildGuidDataHob(&Wanted, 320), nullptr); }); },
                    {ServicesPointer + "PeiServices != ((void *) 0)", HobLib + "Hob != ((void *) 0)"}}),
    [](const ::testing::TestParamInfo<REPORT_CASE> &Info) { return std::string(Info.param.Name); });

}  // namespace
