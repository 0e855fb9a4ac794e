// TeConvert INPUT.efi OUTPUT.te: converts an IA32 PE32 image into a TE image. A malformed input is refused
// with a message and exit status 1, and the output file is then neither created nor changed.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "PeImage.h"

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: TeConvert INPUT.efi OUTPUT.te\n");
    return 2;
  }
  std::ifstream Input(Argv[1], std::ios::binary);
  if (!Input) {
    std::fprintf(stderr, "TeConvert: cannot open %s\n", Argv[1]);
    return 1;
  }
  std::vector<uint8_t> File((std::istreambuf_iterator<char>(Input)), std::istreambuf_iterator<char>());
  TeConvert::PeImage Image;
  std::string Error;
  if (!TeConvert::ParsePe32(File, Image, Error)) {
    std::fprintf(stderr, "TeConvert: %s: %s\n", Argv[1], Error.c_str());
    return 1;
  }
  std::vector<uint8_t> Te = TeConvert::BuildTe(File, Image);
  // Written beside the target and renamed over it, so that no reader ever sees a partial file.
  std::string Temporary = std::string(Argv[2]) + ".partial";
  {
    std::ofstream Output(Temporary, std::ios::binary | std::ios::trunc);
    Output.write(reinterpret_cast<const char *>(Te.data()), static_cast<std::streamsize>(Te.size()));
    if (!Output.flush()) {
      std::remove(Temporary.c_str());
      std::fprintf(stderr, "TeConvert: cannot write %s\n", Argv[2]);
      return 1;
    }
  }
  if (std::rename(Temporary.c_str(), Argv[2]) != 0) {
    std::remove(Temporary.c_str());
    std::fprintf(stderr, "TeConvert: cannot create %s\n", Argv[2]);
    return 1;
  }
  return 0;
}
