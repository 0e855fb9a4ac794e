// The converter of %r: the name of a known status, or its eight hexadecimal digits.
#include "FormatInternal.h"

constexpr CHAR8 mWarningNames[] =
    "Success\0"
    "Warning Unknown Glyph\0"
    "Warning Delete Failure\0"
    "Warning Write Failure\0"
    "Warning Buffer Too Small\0"
    "Warning Stale Data";

constexpr CHAR8 mErrorNames[] =
    "Load Error\0Invalid Parameter\0Unsupported\0Bad Buffer Size\0Buffer Too Small\0"
    "Not Ready\0Device Error\0Write Protected\0Out of Resources\0Volume Corrupt\0"
    "Volume Full\0No Media\0Media changed\0Not Found\0Access Denied\0"
    "No Response\0No mapping\0Time out\0Not started\0Already started\0"
    "Aborted\0ICMP Error\0TFTP Error\0Protocol Error\0Incompatible Version\0"
    "Security Violation\0CRC Error\0End of Media\0Reserved (29)\0Reserved (30)\0"
    "End of File\0Invalid Language\0Compromised Data";

namespace {

const CHAR8 mStatusFormat[] = "%08X";

constexpr UINT32 WarningRows = 6;
constexpr UINT32 ErrorRows = 33;

// Where row Row of a table of packed zero-terminated names starts.
constexpr UINT16 RowStart(const CHAR8 *Names, UINT32 Row) {
  UINT16 At = 0;
  for (; Row > 0; --Row) {
    while (Names[At++] != 0) {
    }
  }
  return At;
}

// Where each name starts in its table, the warnings' rows first, found when the engine is compiled.
struct NAME_STARTS {
  UINT16 Start[WarningRows + ErrorRows];
};

constexpr NAME_STARTS NameStarts() {
  NAME_STARTS Starts{};
  for (UINT32 Row = 0; Row < WarningRows; ++Row) {
    Starts.Start[Row] = RowStart(mWarningNames, Row);
  }
  for (UINT32 Row = 0; Row < ErrorRows; ++Row) {
    Starts.Start[WarningRows + Row] = RowStart(mErrorNames, Row);
  }
  return Starts;
}
constinit const NAME_STARTS mNameStarts = NameStarts();

}  // namespace

const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch) {
  constexpr EFI_STATUS ErrorBit = 0x80000000;
  if ((Status & ErrorBit) == 0) {
    if (Status < WarningRows) {
      return reinterpret_cast<const UINT8 *>(mWarningNames + mNameStarts.Start[Status]);
    }
  } else if (UINT32 Row = (Status & ~ErrorBit) - 1; Row < ErrorRows) {  // an error status of 0 wraps to no row
    return reinterpret_cast<const UINT8 *>(mErrorNames + mNameStarts.Start[WarningRows + Row]);
  }
  FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, mStatusFormat, Status);
  return reinterpret_cast<const UINT8 *>(Scratch);
}
