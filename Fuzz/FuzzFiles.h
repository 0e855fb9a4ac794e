// The files of the fuzz targets that run a tool as a process: a work folder of its own for each input, in
// memory-backed storage when there is some, removed with the object (libFuzzer may end the process without
// running exit handlers), and whole files read and written.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"

class WORK_FOLDER {
 public:
  explicit WORK_FOLDER(const std::string &Name) {
    const std::string Memory = "/dev/shm";
    Path = (access(Memory.c_str(), W_OK) == 0 ? Memory : std::filesystem::temp_directory_path().string()) + "/" +
           Name + ".XXXXXX";
    FUZZ_CHECK(mkdtemp(Path.data()) != nullptr, "cannot make a work folder");
  }
  ~WORK_FOLDER() { std::filesystem::remove_all(Path); }
  WORK_FOLDER(const WORK_FOLDER &) = delete;
  WORK_FOLDER &operator=(const WORK_FOLDER &) = delete;
  std::string Path;
};

inline std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream Input(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &Path, const std::vector<uint8_t> &Data) {
  std::ofstream Output(Path, std::ios::binary | std::ios::trunc);
  Output.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
}
