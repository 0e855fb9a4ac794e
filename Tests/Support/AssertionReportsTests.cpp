// The tests' reader of assertion reports: what it takes for a report, and that it loses no byte.
#include <AssertionReports.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AssertionReports, AReportIsOneWholeLine) {
  EXPECT_EQ(ReadReportLine("ASSERT [Corvale] HobLib.cpp(214): Hob != ((void *) 0)\r\n"),
            (ASSERTION_REPORT{"Corvale", "HobLib.cpp", 214, "Hob != ((void *) 0)"}));
  EXPECT_EQ(ReadReportLine("ASSERT [] a(0): \r\n"), (ASSERTION_REPORT{"", "a", 0, ""}));
  for (const char *NotAReport : {
           "ASSERT [Corvale] HobLib.cpp(214): Hob\n",            // no carriage return
           "ASSERT [Corvale] HobLib.cpp(214): Hob",              // cut
           "ASSERT [Corvale] HobLib.cpp(): Hob\r\n",             // no line number
           "ASSERT [Corvale] HobLib.cpp(21x): Hob\r\n",          // not a number
           "ASSERT [Corvale] HobLib.cpp(4294967296): Hob\r\n",   // beyond 32 bits
           "ASSERT [Corvale] (214): Hob\r\n",                    // no file
           "ASSERT [Corvale]HobLib.cpp(214): Hob\r\n",           // no space after the module
           "ASSERT_EFI_ERROR (Status = Not Found)\r\n",
           " ASSERT [Corvale] HobLib.cpp(214): Hob\r\n",
       }) {
    EXPECT_EQ(ReadReportLine(NotAReport), std::nullopt) << NotAReport;
  }
}

TEST(AssertionReports, ATranscriptKeepsEveryByteInOrder) {
  const std::string Transcript =
      "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\nASSERT [Corvale] HobLib.cpp(7): A\r\n"
      "ASSERT [Corvale] HobLib.cpp(8): B\r\ntextASSERT [Corvale] HobLib.cpp(9): C\r\ntail";
  std::string Joined;
  std::vector<std::string> Reports;
  for (const TRANSCRIPT_PART &Part : ReadTranscript(Transcript)) {
    Joined += Part.Text;
    Reports.push_back(Part.Report ? Part.Report->Description : "text " + Part.Text);
  }
  EXPECT_EQ(Joined, Transcript);
  EXPECT_EQ(Reports, (std::vector<std::string>{"text \r\nASSERT_EFI_ERROR (Status = Not Found)\r\n", "A", "B",
                                               "text textASSERT [Corvale] HobLib.cpp(9): C\r\ntail"}));
  EXPECT_EQ(WithLineNumbersAs(Transcript, "#"),
            "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\nASSERT [Corvale] HobLib.cpp(#): A\r\n"
            "ASSERT [Corvale] HobLib.cpp(#): B\r\ntextASSERT [Corvale] HobLib.cpp(9): C\r\ntail");
}

TEST(AssertionReports, DescriptionsOfTheModuleAloneOrTheWholeTranscriptBeside) {
  EXPECT_EQ(ReportedDescriptions("ASSERT [Corvale] a.cpp(1): A\r\nASSERT [Corvale] b.cpp(2): B\r\n"),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ReportedDescriptions(""), std::vector<std::string>{});
  const std::string Other = "ASSERT [Other] a.cpp(1): A\r\n";
  EXPECT_EQ(ReportedDescriptions(Other), std::vector<std::string>{"unexpected transcript: " + Other});
  const std::string Beside = "ASSERT [Corvale] a.cpp(1): A\r\nmore";
  EXPECT_EQ(ReportedDescriptions(Beside), (std::vector<std::string>{"A", "unexpected transcript: " + Beside}));
}

}  // namespace
