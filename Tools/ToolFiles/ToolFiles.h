// Reading and writing whole files for the build's tools: a tool reads its inputs whole and writes its
// output through a new file renamed over the target, so that a refusal or a failure never leaves a
// partial output nor changes an existing one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ToolFiles {

// False with Error set when Path is not a regular file that can be read.
bool ReadWholeFile(const char *Path, std::vector<uint8_t> &File, std::string &Error);

// Writes Data to a new file beside Path and renames it over Path.
bool WriteReplacing(const std::string &Path, const std::vector<uint8_t> &Data, std::string &Error);

}  // namespace ToolFiles
