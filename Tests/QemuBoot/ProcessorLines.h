// What the harness's report says about the application processors after the module's broadcast: one
// check line each, in the order the report prints them.
#pragma once

#include <string>
#include <vector>

struct PROCESSOR_LINE {
  bool Passed = false;
  unsigned Number = 0;  // "application processor N"
  unsigned ApicId = 0;
  std::string Mm7;      // 16 hexadecimal digits
};

std::vector<PROCESSOR_LINE> ProcessorLines(const std::string &Report);

// The boot processor's MM7 as the report prints it (16 hexadecimal digits), or an empty text.
std::string BootProcessorMm7(const std::string &Report);

// Empty when the report ran the broadcast and the read-back on all Processors - 1 application processors,
// each line passed, numbered from 1 in ascending APIC ID order, with the boot processor's MM7; else what is
// wrong.
std::string EveryApplicationProcessorChecked(const std::string &Report, unsigned Processors);
