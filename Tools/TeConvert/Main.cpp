// TeConvert INPUT.efi OUTPUT.te: converts an IA32 PE32 image into a TE image. A malformed input is refused
// with a message and exit status 1, and the output file is then neither created nor changed.
#include <cstdio>
#include <string>

#include "ConvertFile.h"

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: TeConvert INPUT.efi OUTPUT.te\n");
    return 2;
  }
  std::string Message;
  if (!ConvertFile(Argv[1], Argv[2], Message)) {
    std::fprintf(stderr, "TeConvert: %s\n", Message.c_str());
    return 1;
  }
  return 0;
}
