// The assertion reports in what a UART transmitted, read back the one way that every test and fuzz target
// reads them. A report is one whole line, "ASSERT [Module] File(Line): Description" ended by a carriage
// return and a line feed, as DebugAssert writes it; it begins the transcript or follows a line feed.
// Everything else is text beside the reports, kept in order, so that a check can compare all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ASSERTION_REPORT {
  std::string Module;
  std::string File;
  uint32_t Line = 0;
  std::string Description;

  bool operator==(const ASSERTION_REPORT &) const = default;
};

// A piece of a transcript: one report line, or the text between two reports.
struct TRANSCRIPT_PART {
  std::string Text;  // the bytes as transmitted
  std::optional<ASSERTION_REPORT> Report;
};

// The report of one line given with its line end, or nothing when the line is not a whole report.
inline std::optional<ASSERTION_REPORT> ReadReportLine(std::string_view Line) {
  constexpr std::string_view Head = "ASSERT [";
  constexpr std::string_view End = "\r\n";
  if (Line.size() < Head.size() + End.size() || Line.substr(0, Head.size()) != Head ||
      Line.substr(Line.size() - End.size()) != End) {
    return std::nullopt;
  }
  std::string_view Rest = Line.substr(Head.size(), Line.size() - Head.size() - End.size());
  if (Rest.find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  ASSERTION_REPORT Report;
  size_t ModuleEnd = Rest.find("] ");
  if (ModuleEnd == std::string_view::npos) {
    return std::nullopt;
  }
  Report.Module = Rest.substr(0, ModuleEnd);
  Rest.remove_prefix(ModuleEnd + 2);
  size_t FileEnd = Rest.find('(');
  if (FileEnd == 0 || FileEnd == std::string_view::npos) {
    return std::nullopt;
  }
  Report.File = Rest.substr(0, FileEnd);
  Rest.remove_prefix(FileEnd + 1);
  size_t Digits = 0;
  uint64_t Number = 0;
  while (Digits < Rest.size() && Rest[Digits] >= '0' && Rest[Digits] <= '9' && Digits < 10) {
    Number = Number * 10 + static_cast<uint64_t>(Rest[Digits] - '0');
    Digits++;
  }
  if (Digits == 0 || Number > UINT32_MAX || Rest.substr(Digits, 3) != "): ") {
    return std::nullopt;
  }
  Report.Line = static_cast<uint32_t>(Number);
  Report.Description = Rest.substr(Digits + 3);
  return Report;
}

// The transcript cut into its report lines and the text between them, in order; joined, the parts' texts
// give the transcript back.
inline std::vector<TRANSCRIPT_PART> ReadTranscript(std::string_view Transcript) {
  std::vector<TRANSCRIPT_PART> Parts;
  std::string Beside;
  for (size_t Start = 0; Start < Transcript.size();) {
    size_t LineFeed = Transcript.find('\n', Start);
    size_t End = LineFeed == std::string_view::npos ? Transcript.size() : LineFeed + 1;
    std::string_view Line = Transcript.substr(Start, End - Start);
    if (std::optional<ASSERTION_REPORT> Report = ReadReportLine(Line)) {
      if (!Beside.empty()) {
        Parts.push_back({Beside, std::nullopt});
        Beside.clear();
      }
      Parts.push_back({std::string(Line), std::move(Report)});
    } else {
      Beside += Line;
    }
    Start = End;
  }
  if (!Beside.empty()) {
    Parts.push_back({Beside, std::nullopt});
  }
  return Parts;
}

// The report line as DebugAssert writes it, its line number shown as LineText.
inline std::string ReportLine(const ASSERTION_REPORT &Report, std::string_view LineText) {
  return "ASSERT [" + Report.Module + "] " + Report.File + "(" + std::string(LineText) + "): " +
         Report.Description + "\r\n";
}

// The whole transcript with the line number of every report shown as Marker, so that a test can compare
// all of its text without writing down the lines of the checks.
inline std::string WithLineNumbersAs(std::string_view Transcript, std::string_view Marker) {
  std::string Text;
  for (const TRANSCRIPT_PART &Part : ReadTranscript(Transcript)) {
    Text += Part.Report ? ReportLine(*Part.Report, Marker) : Part.Text;
  }
  return Text;
}

// The descriptions of the module's reports, in order. A part that is not a report of "Corvale" adds the
// whole transcript as one more entry, so that an oracle comparing the list sees it.
inline std::vector<std::string> ReportedDescriptions(std::string_view Transcript) {
  std::vector<std::string> Descriptions;
  bool Unexpected = false;
  for (const TRANSCRIPT_PART &Part : ReadTranscript(Transcript)) {
    if (Part.Report && Part.Report->Module == "Corvale") {
      Descriptions.push_back(Part.Report->Description);
    } else {
      Unexpected = true;
    }
  }
  if (Unexpected) {
    Descriptions.push_back("unexpected transcript: " + std::string(Transcript));
  }
  return Descriptions;
}
