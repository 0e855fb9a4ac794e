// The output stage: the only part of the engine that knows where the buffer ends, how wide an output
// character is and whether anything is written at all. Items go out through WriteItem, literal runs
// and line ends through WriteNarrowText or WriteWideText. Every store is bounded by End; in count-only
// mode every would-be store adds its bytes to ByteCount instead, by arithmetic, however long the fill.
#pragma once

#include "FormatInternal.h"

// Position and End are byte addresses, Position <= End; End is the slot kept for the terminator.
struct FORMAT_OUTPUT {
  UINT8 *Position;
  UINT8 *End;
  UINT32 ByteCount;
  UINT8 CharacterSize;  // 1 or 2
  UINT8 SizeShift;      // 0 or 1: characters to bytes
  BOOLEAN CountOnly;
};

// Stores Count characters (nothing when Count < 1), stopping at End; returns the new position.
UINT8 *FillCharacters(UINT8 *Position, UINT8 *End, INT32 Count, UINTN Character, UINTN CharacterSize);

// Sends one item through the width fill, the sign, the precision fill, the copy and the trailing fill.
void WriteItem(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item);

// Length 8-bit characters widened into 16-bit output, and 16-bit characters (low byte first, any
// alignment) into either output; bounded.
void WriteWidenedText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length);
void WriteWideText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length);

inline bool OutputFull(const FORMAT_OUTPUT &Output) {
  return !Output.CountOnly && Output.Position >= Output.End;
}

// Characters that still fit before End, at most Wanted.
inline UINTN OutputRoom(const FORMAT_OUTPUT &Output, UINTN Wanted) {
  UINTN Free = static_cast<UINTN>(Output.End - Output.Position) >> Output.SizeShift;
  return Wanted < Free ? Wanted : Free;
}

// Bytes copied a word at a time: the copies of the engine's texts are short and frequent.
inline void CopyBytes(UINT8 *To, const UINT8 *From, UINTN Length) {
  for (; Length >= 4; Length -= 4, To += 4, From += 4) {
    UINT32 Word;
    __builtin_memcpy(&Word, From, 4);
    __builtin_memcpy(To, &Word, 4);
  }
  for (; Length > 0; --Length) {
    *To++ = *From++;
  }
}

// Length 8-bit characters: a run of literal format characters, a line end or an 8-bit item text.
inline void WriteNarrowText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length) {
  if (Output.CountOnly) {
    Output.ByteCount += Length << Output.SizeShift;
  } else if (Output.SizeShift == 0) {
    UINTN Stores = OutputRoom(Output, Length);
    CopyBytes(Output.Position, Text, Stores);
    Output.Position += Stores;
  } else {
    WriteWidenedText(Output, Text, Length);
  }
}

inline void Fill(FORMAT_OUTPUT &Output, INT32 Count, UINTN Character) {
  if (Count < 1) {
    return;
  }
  if (Output.CountOnly) {
    Output.ByteCount += static_cast<UINT32>(Count) << Output.SizeShift;
    return;
  }
  Output.Position = FillCharacters(Output.Position, Output.End, Count, Character, Output.CharacterSize);
}
