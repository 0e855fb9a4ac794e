// The assertion reports that a fuzz target's input made the module write to a UART.
#pragma once

#include <regex>
#include <string>
#include <vector>

// The descriptions of the assertion reports in a transcript, in order; any byte that is not part of a
// report adds the whole transcript as one more entry, so an oracle comparing the list sees it.
inline std::vector<std::string> ReportedDescriptions(const std::string &Transcript) {
  static const std::regex Line(R"(ASSERT \[Corvale\] [A-Za-z/]+\.cpp\(\d+\): ([^\r\n]*)\r\n)");
  std::vector<std::string> Descriptions;
  size_t Covered = 0;
  for (auto Match = std::sregex_iterator(Transcript.begin(), Transcript.end(), Line); Match != std::sregex_iterator();
       ++Match) {
    Descriptions.push_back((*Match)[1].str());
    Covered += static_cast<size_t>(Match->length());
  }
  if (Covered != Transcript.size()) {
    Descriptions.push_back("unexpected transcript: " + Transcript);
  }
  return Descriptions;
}
