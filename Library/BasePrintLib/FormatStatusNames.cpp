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

// Where each row of a packed table starts, found when the engine is compiled.
template <typename OFFSET, UINT32 ROWS>
struct NAME_ROWS {
  OFFSET Start[ROWS];
};

template <typename OFFSET, UINT32 ROWS>
constexpr NAME_ROWS<OFFSET, ROWS> RowsOf(const CHAR8 *Table) {
  NAME_ROWS<OFFSET, ROWS> Rows{};
  UINT32 At = 0;
  for (UINT32 Row = 0; Row < ROWS; ++Row) {
    Rows.Start[Row] = static_cast<OFFSET>(At);
    while (Table[At++] != 0) {
    }
  }
  return Rows;
}

constexpr UINT32 WarningRows = 6;
constexpr UINT32 ErrorRows = 33;
constinit const NAME_ROWS<UINT8, WarningRows> mWarningRows = RowsOf<UINT8, WarningRows>(mWarningNames);
constinit const NAME_ROWS<UINT16, ErrorRows> mErrorRows = RowsOf<UINT16, ErrorRows>(mErrorNames);
static_assert(sizeof(mErrorNames) - 1 <= 0xFFFF && sizeof(mWarningNames) - 1 <= 0xFF);

}  // namespace

const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch) {
  constexpr EFI_STATUS ErrorBit = 0x80000000;
  if ((Status & ErrorBit) == 0) {
    if (Status < WarningRows) {
      return reinterpret_cast<const UINT8 *>(mWarningNames + mWarningRows.Start[Status]);
    }
  } else if (UINT32 Row = (Status & ~ErrorBit) - 1; Row < ErrorRows) {  // an error status of 0 wraps to no row
    return reinterpret_cast<const UINT8 *>(mErrorNames + mErrorRows.Start[Row]);
  }
  FormatTextWithFlags(Scratch, FORMAT_SCRATCH_SIZE, 0, mStatusFormat, Status);
  return reinterpret_cast<const UINT8 *>(Scratch);
}
