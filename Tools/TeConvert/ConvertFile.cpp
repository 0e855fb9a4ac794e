// Converting one PE32 file into a TE file, as TeConvert does: a malformed input is refused with a message,
// and the output file is then neither created nor changed.
#include "ConvertFile.h"

#include <cstdint>
#include <vector>

#include "PeImage.h"
#include "ToolFiles.h"

bool ConvertFile(const char *InputPath, const char *OutputPath, std::string &Message) {
  std::vector<uint8_t> File;
  std::string Error;
  if (!ToolFiles::ReadWholeFile(InputPath, File, Error)) {
    Message = std::string(InputPath) + ": " + Error;
    return false;
  }
  TeConvert::PeImage Image;
  if (!TeConvert::ParsePe32(File, Image, Error)) {
    Message = std::string(InputPath) + ": " + Error;
    return false;
  }
  if (!ToolFiles::WriteReplacing(OutputPath, TeConvert::BuildTe(File, Image), Error)) {
    Message = std::string(OutputPath) + ": " + Error;
    return false;
  }
  return true;
}
