/*
 * Moves whole files between disk and byte vectors, reporting failure as false plus a reason that
 * leaves the path for the caller to add. A replacement is filled, flushed and closed under a
 * temporary name before the rename.
 */
#include "ToolFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ToolFiles {

bool ReadWholeFile(const char *Path, std::vector<uint8_t> &File, std::string &Error) {
  struct stat Status;
  if (stat(Path, &Status) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  // Tested before opening, because opening a FIFO could block.
  if (!S_ISREG(Status.st_mode)) {
    Error = "not a regular file";
    return false;
  }
  std::ifstream Input(Path, std::ios::binary);
  if (!Input) {
    Error = "cannot open it";
    return false;
  }
  File.assign(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
  if (Input.bad()) {
    Error = "read error";
    return false;
  }
  return true;
}

namespace {

bool WriteAll(int Descriptor, const std::vector<uint8_t> &Data) {
  size_t Done = 0;
  while (Done < Data.size()) {
    // A write may be short: if 4096 of 10000 bytes go out, the next pass sends the remaining 5904.
    ssize_t Written = write(Descriptor, Data.data() + Done, Data.size() - Done);
    if (Written < 0 && errno == EINTR) {
      continue;
    }
    if (Written <= 0) {
      return false;
    }
    Done += static_cast<size_t>(Written);
  }
  // Flushed here so that the data reaches disk before the caller's rename.
  return fsync(Descriptor) == 0;
}

}  // namespace

// Written to a new file beside the target and renamed over it, so that no reader ever sees a partial
// file and a failure leaves whatever was there before.
bool WriteReplacing(const std::string &Path, const std::vector<uint8_t> &Data, std::string &Error) {
  std::string Temporary = Path + ".XXXXXX.partial";
  // The 8 is the length of ".partial"; mkstemps overwrites the six X's before it in place.
  int Descriptor = mkstemps(Temporary.data(), 8);
  if (Descriptor < 0) {
    Error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return false;
  }
  // mkstemps creates the file with mode 0600, hence the fchmod.
  bool Written = WriteAll(Descriptor, Data) && fchmod(Descriptor, 0644) == 0;
  // Later close and unlink calls may change errno, so the first failure's value is kept.
  int SavedErrno = errno;
  if (close(Descriptor) != 0 && Written) {
    Written = false;
    SavedErrno = errno;
  }
  if (!Written) {
    unlink(Temporary.c_str());
    Error = std::string("cannot write it: ") + std::strerror(SavedErrno);
    return false;
  }
  if (std::rename(Temporary.c_str(), Path.c_str()) != 0) {
    SavedErrno = errno;
    unlink(Temporary.c_str());
    Error = std::string("cannot replace it: ") + std::strerror(SavedErrno);
    return false;
  }
  return true;
}

}  // namespace ToolFiles
