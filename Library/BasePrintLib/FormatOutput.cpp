// The output stage: the only part of the engine that knows where the buffer ends, how wide an output
// character is and whether anything is written at all. Every item goes out through WriteItem, literal
// runs through WriteNarrowText or WriteWideText; each store is bounded by End, and in count-only mode
// each would-be store adds its bytes to ByteCount instead, by arithmetic, however long the fill.
#include "FormatInternal.h"

namespace {

// Characters that still fit before End, at most Wanted.
inline UINTN Room(const FORMAT_OUTPUT &Output, UINTN Wanted) {
  if (Output.Position >= Output.End) {
    return 0;
  }
  UINTN Free = static_cast<UINTN>(Output.End - Output.Position) / Output.CharacterSize;
  return Wanted < Free ? Wanted : Free;
}

inline void StoreWide(UINT8 *Position, UINTN Character) {
  Position[0] = static_cast<UINT8>(Character);
  Position[1] = static_cast<UINT8>(Character >> 8);
}

void Fill(FORMAT_OUTPUT &Output, INT32 Count, UINTN Character) {
  if (Count < 1) {
    return;
  }
  if (Output.CountOnly) {
    Output.ByteCount += static_cast<UINT32>(Count) * Output.CharacterSize;
    return;
  }
  Output.Position = FillCharacters(Output.Position, Output.End, Count, Character, Output.CharacterSize);
}

// Length digits from MostSignificant downwards in memory.
void WriteReversedDigits(FORMAT_OUTPUT &Output, const UINT8 *MostSignificant, UINTN Length) {
  if (Output.CountOnly) {
    Output.ByteCount += Length * Output.CharacterSize;
    return;
  }
  UINTN Stores = Room(Output, Length);
  UINT8 *Position = Output.Position;
  if (Output.CharacterSize == 1) {
    for (UINTN Index = 0; Index < Stores; ++Index) {
      Position[Index] = *MostSignificant--;
    }
    Output.Position = Position + Stores;
  } else {
    for (UINTN Index = 0; Index < Stores; ++Index) {
      StoreWide(Position + 2 * Index, *MostSignificant--);
    }
    Output.Position = Position + 2 * Stores;
  }
}

// The copy of a number with ',' between groups of three digits. Index counts the commas as well as the
// digits, so the last group is followed by none.
void WriteGroupedDigits(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item, UINT32 Index, UINT32 Count) {
  const UINT8 *Digit = Item.Text;
  UINT32 GroupCounter = Item.GroupCounter;
  while (Index < Count) {
    if (*Digit == 0) {
      break;
    }
    Fill(Output, 1, *Digit);
    --Digit;
    ++Index;
    if (++GroupCounter == 3) {
      GroupCounter = 0;
      ++Index;
      if (Index < Count) {
        Fill(Output, 1, ',');
      }
    }
  }
}

// Characters of a forward text before its terminator, no more than Limit.
UINT32 TextLength(const UINT8 *Text, bool Wide, UINT32 Limit) {
  UINT32 Length = 0;
  if (Wide) {
    while (Length < Limit && (Text[2 * Length] | Text[2 * Length + 1]) != 0) {
      ++Length;
    }
  } else {
    while (Length < Limit && Text[Length] != 0) {
      ++Length;
    }
  }
  return Length;
}

}  // namespace

UINT8 *FillCharacters(UINT8 *Position, UINT8 *End, INT32 Count, UINTN Character, UINTN CharacterSize) {
  if (Count < 1 || Position >= End) {
    return Position;
  }
  UINTN Free = static_cast<UINTN>(End - Position) / CharacterSize;
  UINTN Stores = static_cast<UINTN>(Count) < Free ? static_cast<UINTN>(Count) : Free;
  if (CharacterSize == 1) {
    for (UINTN Index = 0; Index < Stores; ++Index) {
      Position[Index] = static_cast<UINT8>(Character);
    }
    return Position + Stores;
  }
  for (UINTN Index = 0; Index < Stores; ++Index) {
    StoreWide(Position + 2 * Index, Character);
  }
  return Position + 2 * Stores;
}

void WriteNarrowText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length) {
  if (Output.CountOnly) {
    Output.ByteCount += Length * Output.CharacterSize;
    return;
  }
  UINTN Stores = Room(Output, Length);
  UINT8 *Position = Output.Position;
  if (Output.CharacterSize == 1) {
    for (UINTN Index = 0; Index < Stores; ++Index) {
      Position[Index] = Text[Index];
    }
    Output.Position = Position + Stores;
  } else {
    for (UINTN Index = 0; Index < Stores; ++Index) {
      StoreWide(Position + 2 * Index, Text[Index]);
    }
    Output.Position = Position + 2 * Stores;
  }
}

void WriteWideText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length) {
  if (Output.CountOnly) {
    Output.ByteCount += Length * Output.CharacterSize;
    return;
  }
  UINTN Stores = Room(Output, Length);
  UINT8 *Position = Output.Position;
  if (Output.CharacterSize == 1) {
    for (UINTN Index = 0; Index < Stores; ++Index) {
      Position[Index] = Text[2 * Index];  // 8-bit output keeps the low byte
    }
    Output.Position = Position + Stores;
  } else {
    for (UINTN Index = 0; Index < 2 * Stores; ++Index) {
      Position[Index] = Text[Index];
    }
    Output.Position = Position + 2 * Stores;
  }
}

void WriteItem(FORMAT_OUTPUT &Output, const FORMAT_ITEM &Item) {
  const UINTN Flags = Item.Flags;
  const bool Wide = (Flags & FMT_ARGUMENT_WIDE) != 0;
  UINT32 Count;
  if (Item.Numeric) {
    Count = Item.Count;
  } else {
    Count = TextLength(Item.Text, Wide, (Flags & FMT_PRECISION_GIVEN) != 0 ? Item.Precision : 0xFFFFFFFF);
  }
  const UINT32 Precision = Item.Precision > Count ? Item.Precision : Count;
  const bool WidthFill = (Flags & FMT_WIDTH_GIVEN) != 0;
  const bool LeftAlign = (Flags & FMT_LEFT_ALIGN) != 0;

  if (WidthFill && !LeftAlign) {
    Fill(Output, static_cast<INT32>(Item.Width - Precision), ' ');
  }
  if (Item.Numeric) {
    UINT32 Index = 0;
    if (Item.Sign != 0) {
      Fill(Output, 1, Item.Sign);
      Index = 1;
    }
    Fill(Output, static_cast<INT32>(Precision - Count), '0');
    if ((Flags & FMT_GROUP_COMMA) != 0) {
      WriteGroupedDigits(Output, Item, Index, Count);
    } else if (Count > Index) {
      WriteReversedDigits(Output, Item.Text, Count - Index);
    }
  } else {
    Fill(Output, static_cast<INT32>(Precision - Count), ' ');
    if (Wide) {
      WriteWideText(Output, Item.Text, Count);
    } else {
      WriteNarrowText(Output, Item.Text, Count);
    }
  }
  if (WidthFill && LeftAlign) {
    Fill(Output, static_cast<INT32>(Item.Width - Precision), ' ');
  }
}
