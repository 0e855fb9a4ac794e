// TeConvert's one job: the PE32 file at InputPath becomes the TE file at OutputPath.
#pragma once

#include <string>

// Returns false with Message set to "PATH: what is wrong" when the input cannot be read or is refused, or
// the output cannot be written; the output is then neither created nor changed (it is written through a
// new file renamed over it).
bool ConvertFile(const char *InputPath, const char *OutputPath, std::string &Message);
