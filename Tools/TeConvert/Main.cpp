// TeConvert INPUT.efi OUTPUT.te: converts an IA32 PE32 image into a TE image. A malformed input is refused
// with a message and exit status 1, and the output file is then neither created nor changed.
#include <cstdio>
#include <string>
#include <vector>

#include "PeImage.h"
#include "ToolFiles.h"

using ToolFiles::ReadWholeFile;
using ToolFiles::WriteReplacing;

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: TeConvert INPUT.efi OUTPUT.te\n");
    return 2;
  }
  std::vector<uint8_t> File;
  std::string Error;
  if (!ReadWholeFile(Argv[1], File, Error)) {
    std::fprintf(stderr, "TeConvert: %s: %s\n", Argv[1], Error.c_str());
    return 1;
  }
  TeConvert::PeImage Image;
  if (!TeConvert::ParsePe32(File, Image, Error)) {
    std::fprintf(stderr, "TeConvert: %s: %s\n", Argv[1], Error.c_str());
    return 1;
  }
  if (!WriteReplacing(Argv[2], TeConvert::BuildTe(File, Image), Error)) {
    std::fprintf(stderr, "TeConvert: %s: %s\n", Argv[2], Error.c_str());
    return 1;
  }
  return 0;
}
