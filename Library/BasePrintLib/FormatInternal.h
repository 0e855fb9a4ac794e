// The pieces of the format engine: the item that a format character or directive produces, and the
// routines that turn arguments into item texts. The output stage is in FormatOutput.h.
#pragma once

#include <Base.h>
#include <Library/PrintLib.h>

// Routines shared between the engine's files; the compiler chooses what to inline.
#define FORMAT_INLINE inline

// The engine's own frame holds this much scratch text: converted digits, a status, a GUID or a time.
inline constexpr UINTN FORMAT_SCRATCH_SIZE = 38;

// One item of output: a line end or the text of a directive.
struct FORMAT_ITEM {
  UINTN Flags;        // the caller's mode bits and the directive's attributes
  UINT32 Width;
  UINT32 Precision;
  const UINT8 *Text;  // forwards: the first character; backwards (digits): the most significant one
  UINT32 Count;       // characters of a number, with its commas and sign
  UINT32 GroupCounter;
  UINT32 Sign;        // 0 when the number has no sign character
};

// Directive texts: each returns the 8-bit text of its argument, a constant or one written into Scratch.
// The text of a number is made by NumberText (FormatNumber.h).
const UINT8 *StatusText(EFI_STATUS Status, CHAR8 *Scratch);
const UINT8 *GuidText(const UINT8 *Guid, CHAR8 *Scratch);
const UINT8 *TimeText(const UINT8 *Time, CHAR8 *Scratch);

// The status names (FormatStatusNames.cpp): each row a zero-terminated name, zero-filled to its size.
// Row N - 1 of mErrorNames names the error status N (bit 31 set).
extern const CHAR8 mWarningNames[6][25];
extern const CHAR8 mErrorNames[33][21];

// The name of a status, or null for a status without one (whose text StatusText makes).
FORMAT_INLINE const CHAR8 *StatusName(EFI_STATUS Status) {
  constexpr EFI_STATUS ErrorBit = 0x80000000;
  if ((Status & ErrorBit) == 0) {
    return Status < sizeof(mWarningNames) / sizeof(mWarningNames[0]) ? mWarningNames[Status] : nullptr;
  }
  UINTN Row = (Status & ~ErrorBit) - 1;  // an error status of 0 wraps to no row
  return Row < sizeof(mErrorNames) / sizeof(mErrorNames[0]) ? mErrorNames[Row] : nullptr;
}

extern const CHAR8 mHexDigits[16];

// Pair K holds the last decimal digit of K, then the one before it: the order in which digits are stored.
struct DECIMAL_PAIRS {
  CHAR8 Digits[200];
};
extern const DECIMAL_PAIRS mDecimalPairs;

extern const CHAR8 mNullString[];
