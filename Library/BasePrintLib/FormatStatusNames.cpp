// The text of %r: the name of a known status, or its eight hexadecimal digits.
#include "FormatInternal.h"

const CHAR8 mWarningNames[6][25] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

const CHAR8 mErrorNames[33][21] = {
    "Load Error",           "Invalid Parameter", "Unsupported",      "Bad Buffer Size",    "Buffer Too Small",
    "Not Ready",            "Device Error",      "Write Protected",  "Out of Resources",   "Volume Corrupt",
    "Volume Full",          "No Media",          "Media changed",    "Not Found",          "Access Denied",
    "No Response",          "No mapping",        "Time out",         "Not started",        "Already started",
    "Aborted",              "ICMP Error",        "TFTP Error",       "Protocol Error",     "Incompatible Version",
    "Security Violation",   "CRC Error",         "End of Media",     "Reserved (29)",      "Reserved (30)",
    "End of File",          "Invalid Language",  "Compromised Data",
};

const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch) {
  const CHAR8 *Name = StatusName(Status);
  if (Name == nullptr) {
    FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, "%08X", Status);
    Name = Scratch;
  }
  return reinterpret_cast<const UINT8 *>(Name);
}
