#include "ProcessorLines.h"

#include <regex>

std::vector<PROCESSOR_LINE> ProcessorLines(const std::string &Report) {
  static const std::regex Line(
      "\n  (ok  |FAIL) application processor ([0-9]+) \\(APIC ID ([0-9]+)\\): MM7 0x([0-9A-F]{16}) equals");
  std::vector<PROCESSOR_LINE> Lines;
  for (std::sregex_iterator At(Report.begin(), Report.end(), Line), End; At != End; ++At) {
    const std::smatch &Match = *At;
    Lines.push_back({Match[1] == "ok  ", static_cast<unsigned>(std::stoul(Match[2])),
                     static_cast<unsigned>(std::stoul(Match[3])), Match[4]});
  }
  return Lines;
}

std::string BootProcessorMm7(const std::string &Report) {
  static const std::regex Line("\nBoot processor +MM7 = 0x([0-9A-F]{16})\n");
  std::smatch Match;
  return std::regex_search(Report, Match, Line) ? Match[1].str() : std::string();
}

std::string EveryApplicationProcessorChecked(const std::string &Report, unsigned Processors) {
  const unsigned Expected = Processors - 1;
  if (Report.find("ok   StartupAllAPs = EFI_SUCCESS, ran on " + std::to_string(Expected) + " application processors") ==
      std::string::npos) {
    return "no broadcast to all " + std::to_string(Expected) + " application processors";
  }
  const std::string Mm7 = BootProcessorMm7(Report);
  if (Mm7.empty()) {
    return "no line with the boot processor's MM7";
  }
  const std::vector<PROCESSOR_LINE> Lines = ProcessorLines(Report);
  if (Lines.size() != Expected) {
    return std::to_string(Lines.size()) + " application processor lines, not " + std::to_string(Expected);
  }
  for (unsigned Index = 0; Index < Lines.size(); ++Index) {
    const PROCESSOR_LINE &Each = Lines[Index];
    const std::string Where = "line " + std::to_string(Index + 1) + " (application processor " +
                              std::to_string(Each.Number) + ", APIC ID " + std::to_string(Each.ApicId) + ")";
    if (!Each.Passed) {
      return Where + " failed";
    }
    if (Each.Number != Index + 1) {
      return Where + ": not numbered " + std::to_string(Index + 1);
    }
    if (Index > 0 && Each.ApicId <= Lines[Index - 1].ApicId) {
      return Where + ": not in ascending APIC ID order";
    }
    if (Each.Mm7 != Mm7) {
      return Where + ": MM7 0x" + Each.Mm7 + ", not the boot processor's 0x" + Mm7;
    }
  }
  return std::string();
}
