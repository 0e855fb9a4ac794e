// The out-of-line parts of the output stage (FormatOutput.h): fills, 16-bit copies and whole items.
#include "FormatOutput.h"

namespace {

inline void StoreWide(UINT8 *Position, UINTN Character) {
  Position[0] = static_cast<UINT8>(Character);
  Position[1] = static_cast<UINT8>(Character >> 8);
}

// Length digits from MostSignificant downwards in memory.
void WriteReversedDigits(FORMAT_OUTPUT &Output, const UINT8 *MostSignificant, UINTN Length) {
  if (Output.CountOnly) {
    Output.ByteCount += Length * Output.CharacterSize;
    return;
  }
  UINTN Stores = OutputRoom(Output, Length);
  UINT8 *Position = Output.Position;
  if (Output.SizeShift == 0) {
    UINT8 *End = Position + Stores;
    while (Position != End) {
      *Position++ = *MostSignificant--;
    }
    Output.Position = End;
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

// Characters of a forward text before its terminator; with a precision, no more than Limit.
UINT32 TextLength(const UINT8 *Text, bool Wide, bool Limited, UINT32 Limit) {
  if (Wide) {
    UINT32 Length = 0;
    while ((!Limited || Length < Limit) && (Text[2 * Length] | Text[2 * Length + 1]) != 0) {
      ++Length;
    }
    return Length;
  }
  const UINT8 *End = Text;
  if (Limited) {
    const UINT8 *Bound = Text + Limit;
    if (Bound < Text) {
      Bound = reinterpret_cast<const UINT8 *>(~static_cast<UINTN>(0));  // a precision beyond the address space
    }
    while (End != Bound && *End != 0) {
      ++End;
    }
  } else {
    while (*End != 0) {
      ++End;
    }
  }
  return static_cast<UINT32>(End - Text);
}

}  // namespace

UINT8 *FillCharacters(UINT8 *Position, UINT8 *End, INT32 Count, UINTN Character, UINTN CharacterSize) {
  if (Count < 1 || Position >= End) {
    return Position;
  }
  UINTN Free = static_cast<UINTN>(End - Position) >> (CharacterSize - 1);
  UINTN Stores = static_cast<UINTN>(Count) < Free ? static_cast<UINTN>(Count) : Free;
  if (CharacterSize == 1) {
    UINT8 *Stop = Position + Stores;
    while (Position != Stop) {
      *Position++ = static_cast<UINT8>(Character);
    }
    return Stop;
  }
  for (UINTN Index = 0; Index < Stores; ++Index) {
    StoreWide(Position + 2 * Index, Character);
  }
  return Position + 2 * Stores;
}

void WriteWidenedText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length) {
  UINTN Stores = OutputRoom(Output, Length);
  UINT8 *Position = Output.Position;
  for (UINTN Index = 0; Index < Stores; ++Index) {
    StoreWide(Position + 2 * Index, Text[Index]);
  }
  Output.Position = Position + 2 * Stores;
}

void WriteWideText(FORMAT_OUTPUT &Output, const UINT8 *Text, UINTN Length) {
  if (Output.CountOnly) {
    Output.ByteCount += Length * Output.CharacterSize;
    return;
  }
  UINTN Stores = OutputRoom(Output, Length);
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
  const UINT32 Count =
      Item.Numeric ? Item.Count : TextLength(Item.Text, Wide, (Flags & FMT_PRECISION_GIVEN) != 0, Item.Precision);
  const UINT32 Precision = Item.Precision > Count ? Item.Precision : Count;

  // The width fill goes in front, or after the text when the item is left-aligned.
  INT32 WidthFill = (Flags & FMT_WIDTH_GIVEN) != 0 ? static_cast<INT32>(Item.Width - Precision) : 0;
  if ((Flags & FMT_LEFT_ALIGN) == 0) {
    Fill(Output, WidthFill, ' ');
    WidthFill = 0;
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
  Fill(Output, WidthFill, ' ');
}
