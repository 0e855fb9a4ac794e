// The pieces of the format engine: the item that a format character or directive produces, and the
// routines that turn arguments into item texts. The output stage is in FormatOutput.h.
#pragma once

#include <Base.h>
#include <Library/PrintLib.h>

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
  UINT8 Sign;         // 0 when the number has no sign character
  BOOLEAN Numeric;
};

// Stores a zero byte at Scratch[0] and the digits of Value after it, least significant first; returns
// the position of the most significant digit.
CHAR8 *ValueToReversedDigits(CHAR8 *Scratch, UINT64 Value, UINT32 Radix);

// Directive texts: each fills in Item (and Scratch) from its argument.
void NumberText(FORMAT_ITEM &Item, UINT64 Value, CHAR8 *Scratch);
void StatusText(FORMAT_ITEM &Item, EFI_STATUS Status, CHAR8 *Scratch);
void GuidText(FORMAT_ITEM &Item, const UINT8 *Guid, CHAR8 *Scratch);
void TimeText(FORMAT_ITEM &Item, const UINT8 *Time, CHAR8 *Scratch);

extern const CHAR8 mHexDigits[16];
extern const CHAR8 mNullString[];
