// The pieces of the format engine: the item that a format character or directive produces, the output
// stage that alone knows the buffer, and the routines that turn arguments into item texts.
#pragma once

#include <Base.h>
#include <Library/PrintLib.h>

// The engine's own frame holds this much scratch text: converted digits, a status, a GUID or a time.
inline constexpr UINTN FORMAT_SCRATCH_SIZE = 38;

// One item of output: a literal character, a line end or the text of a directive.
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

// The output stage. Position and End are byte addresses; End is the slot kept for the terminator. In
// count-only mode nothing is written and ByteCount adds up what would have been.
struct FORMAT_OUTPUT {
  UINT8 *Position;
  UINT8 *End;
  UINT32 ByteCount;
  UINT8 CharacterSize;  // 1 or 2
  BOOLEAN CountOnly;
};

// Stores Count characters (nothing when Count < 1), stopping at End; returns the new position.
UINT8 *FillCharacters(UINT8 *Position, UINT8 *End, INT32 Count, UINTN Character, UINTN CharacterSize);

// Sends one item through the width fill, the sign, the precision fill, the copy and the trailing fill.
void WriteItem(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item);

// Copies Length 8-bit characters (a run of literal format characters or a fixed text), bounded.
void WriteNarrowText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length);

// Copies Length 16-bit characters, stored low byte first at any alignment, bounded.
void WriteWideText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length);

inline bool OutputFull(const FORMAT_OUTPUT &Output) {
  return !Output.CountOnly && Output.Position >= Output.End;
}

// Stores a zero byte at Scratch[0] and the digits of Value after it, least significant first; returns
// the position of the most significant digit.
CHAR8 *ValueToReversedDigits(CHAR8 *Scratch, UINT64 Value, UINT32 Radix);

// Directive texts. Each takes what it needs from Arguments and fills in Item (and Scratch).
void NumberText(FORMAT_ITEM &Item, UINT64 Value, CHAR8 *Scratch);
void StatusText(FORMAT_ITEM &Item, EFI_STATUS Status, CHAR8 *Scratch);
void GuidText(FORMAT_ITEM &Item, const UINT8 *Guid, CHAR8 *Scratch);
void TimeText(FORMAT_ITEM &Item, const UINT8 *Time, CHAR8 *Scratch);

extern const CHAR8 mHexDigits[16];
extern const CHAR8 mNullString[];
