// The converter of %r: the name of a known status, or its eight hexadecimal digits.
#include "FormatInternal.h"

const CHAR8 mWarningNames[] =
    "Success\0"
    "Warning Unknown Glyph\0"
    "Warning Delete Failure\0"
    "Warning Write Failure\0"
    "Warning Buffer Too Small\0"
    "Warning Stale Data";

const CHAR8 mErrorNames[] =
    "Load Error\0Invalid Parameter\0Unsupported\0Bad Buffer Size\0Buffer Too Small\0"
    "Not Ready\0Device Error\0Write Protected\0Out of Resources\0Volume Corrupt\0"
    "Volume Full\0No Media\0Media changed\0Not Found\0Access Denied\0"
    "No Response\0No mapping\0Time out\0Not started\0Already started\0"
    "Aborted\0ICMP Error\0TFTP Error\0Protocol Error\0Incompatible Version\0"
    "Security Violation\0CRC Error\0End of Media\0Reserved (29)\0Reserved (30)\0"
    "End of File\0Invalid Language\0Compromised Data";

namespace {

const CHAR8 mStatusFormat[] = "%08X";

// Row Row of a packed table: the name after Row terminators.
const UINT8 *NameRow(const CHAR8 *Table, UINT32 Row) {
  const UINT8 *Name = reinterpret_cast<const UINT8 *>(Table);
  for (; Row > 0; --Row) {
    while (*Name++ != 0) {
    }
  }
  return Name;
}

}  // namespace

const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch) {
  constexpr EFI_STATUS ErrorBit = 0x80000000;
  if ((Status & ErrorBit) == 0) {
    if (Status <= 5) {
      return NameRow(mWarningNames, Status);
    }
  } else if ((Status & ~ErrorBit) - 1 < 33) {  // an error status of 0 wraps to no row
    return NameRow(mErrorNames, (Status & ~ErrorBit) - 1);
  }
  FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, mStatusFormat, Status);
  return reinterpret_cast<const UINT8 *>(Scratch);
}
