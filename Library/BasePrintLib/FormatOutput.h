// The output stage: the only part of the engine that knows where the buffer ends, how wide an output
// character is and whether anything is written at all. Items go out through WriteNumber or WriteText,
// literal runs and line ends through WriteNarrowText or WriteWideText. Every store is bounded by End; in
// count-only mode every would-be store adds its bytes to ByteCount instead, by arithmetic, however long
// the fill.
//
// The stage is one template over the caller modes. The common call (8-bit format, 8-bit output, a
// bounded buffer) gets them as constants, so that its character size and its count mode cost nothing;
// every other combination carries them at run time. Both are the same code.
#pragma once

#include "FormatInternal.h"

// The caller modes of the common call, fixed when the engine is compiled.
struct NARROW_MODES {
  static constexpr bool Constant = true;
  static constexpr UINTN FormatStep = 1;  // bytes per format character
  static constexpr UINTN SizeShift = 0;   // output characters to bytes
  static constexpr bool CountOnly = false;
};

// Any combination of the caller modes, as the call's Flags select them.
struct CALLER_MODES {
  static constexpr bool Constant = false;
  UINTN FormatStep;  // 1 or 2
  UINTN SizeShift;   // 0 or 1
  bool CountOnly;
};

FORMAT_INLINE void StoreWide(UINT8 *Position, UINTN Character) {
  Position[0] = static_cast<UINT8>(Character);
  Position[1] = static_cast<UINT8>(Character >> 8);
}

// Bytes copied one per step; only bytes of From[0, Length) are read and of To[0, Length) written.
FORMAT_INLINE void CopyBytes(UINT8 *To, const UINT8 *From, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) {
    To[Index] = From[Index];
  }
}

// Stores Count characters (nothing when Count < 1), stopping at End; returns the new position.
FORMAT_INLINE UINT8 *FillCharacters(UINT8 *Position, UINT8 *End, INT32 Count, UINTN Character, UINTN CharacterSize) {
  if (Count < 1 || Position >= End) {
    return Position;
  }
  UINTN Free = static_cast<UINTN>(End - Position) >> (CharacterSize - 1);
  UINTN Stores = static_cast<UINTN>(Count) < Free ? static_cast<UINTN>(Count) : Free;
  if (CharacterSize == 1) {
    UINT8 *Stop = Position + Stores;
    do {
      *Position++ = static_cast<UINT8>(Character);
    } while (Position != Stop);
    return Stop;
  }
  for (UINTN Index = 0; Index < Stores; ++Index) {
    StoreWide(Position + 2 * Index, Character);
  }
  return Position + 2 * Stores;
}

// Characters of a forward text before its terminator; with a precision, no more than Limit.
FORMAT_INLINE UINT32 TextLength(const UINT8 *Text, bool Wide, bool Limited, UINT32 Limit) {
  if (Wide) {
    UINT32 Length = 0;
    while ((!Limited || Length < Limit) && (Text[2 * Length] | Text[2 * Length + 1]) != 0) {
      ++Length;
    }
    return Length;
  }
  // Counted in integers: a precision may be any 32-bit number, and Text + Limit may lie beyond the end
  // of the address space, where no pointer may be formed.
  UINT32 Length = 0;
  while ((!Limited || Length < Limit) && Text[Length] != 0) {
    ++Length;
  }
  return Length;
}

// Position and End are byte addresses, Position <= End; End is the slot kept for the terminator.
template <typename MODES>
struct FORMAT_OUTPUT : MODES {
  UINT8 *Position;
  UINT8 *End;
  UINT32 ByteCount;

  // The stores below are inline in the scan where the modes are constants; where they are carried at
  // run time, each has one shared copy (its ...Shared routine).
  static constexpr bool InlineStores = MODES::Constant;

  FORMAT_INLINE bool Full() const { return !this->CountOnly && Position >= End; }

  // Characters that still fit before End, at most Wanted.
  FORMAT_INLINE UINTN Room(UINTN Wanted) const {
    UINTN Free = static_cast<UINTN>(End - Position) >> this->SizeShift;
    return Wanted < Free ? Wanted : Free;
  }

  FORMAT_INLINE void Fill(INT32 Count, UINTN Character) {
    if constexpr (InlineStores) {
      FillHere(Count, Character);
    } else {
      FillShared(Count, Character);
    }
  }
  [[gnu::noinline]] void FillShared(INT32 Count, UINTN Character) { FillHere(Count, Character); }
  FORMAT_INLINE void FillHere(INT32 Count, UINTN Character) {
    if (Count < 1) {
      return;
    }
    if (this->CountOnly) {
      ByteCount += static_cast<UINT32>(Count) << this->SizeShift;
      return;
    }
    Position = FillCharacters(Position, End, Count, Character, static_cast<UINTN>(1) << this->SizeShift);
  }

  // One character, as Fill(1, Character) writes it.
  FORMAT_INLINE void WriteCharacter(UINTN Character) {
    if (this->CountOnly) {
      ByteCount += static_cast<UINT32>(1) << this->SizeShift;
    } else if (Position < End) {
      Position[0] = static_cast<UINT8>(Character);
      if (this->SizeShift != 0) {
        Position[1] = static_cast<UINT8>(Character >> 8);
      }
      Position += static_cast<UINTN>(1) << this->SizeShift;
    }
  }

  // Length 8-bit characters: a run of literal format characters, a line end or an 8-bit item text.
  FORMAT_INLINE void WriteNarrowText(const UINT8 *Text, UINTN Length) {
    if constexpr (InlineStores) {
      WriteNarrowTextHere(Text, Length);
    } else {
      WriteNarrowTextShared(Text, Length);
    }
  }
  [[gnu::noinline]] void WriteNarrowTextShared(const UINT8 *Text, UINTN Length) { WriteNarrowTextHere(Text, Length); }
  FORMAT_INLINE void WriteNarrowTextHere(const UINT8 *Text, UINTN Length) {
    if (this->CountOnly) {
      ByteCount += Length << this->SizeShift;
      return;
    }
    UINTN Stores = Room(Length);
    if (this->SizeShift == 0) {
      CopyBytes(Position, Text, Stores);
      Position += Stores;
      return;
    }
    for (UINTN Index = 0; Index < Stores; ++Index) {
      StoreWide(Position + 2 * Index, Text[Index]);
    }
    Position += 2 * Stores;
  }

  // Length 16-bit characters (low byte first, any alignment): whole into 16-bit output, their low
  // bytes into 8-bit output.
  FORMAT_INLINE void WriteWideText(const UINT8 *Text, UINTN Length) {
    if constexpr (InlineStores) {
      WriteWideTextHere(Text, Length);
    } else {
      WriteWideTextShared(Text, Length);
    }
  }
  [[gnu::noinline]] void WriteWideTextShared(const UINT8 *Text, UINTN Length) { WriteWideTextHere(Text, Length); }
  FORMAT_INLINE void WriteWideTextHere(const UINT8 *Text, UINTN Length) {
    if (this->CountOnly) {
      ByteCount += Length << this->SizeShift;
      return;
    }
    UINTN Stores = Room(Length);
    if (this->SizeShift == 0) {
      for (UINTN Index = 0; Index < Stores; ++Index) {
        Position[Index] = Text[2 * Index];
      }
      Position += Stores;
      return;
    }
    CopyBytes(Position, Text, 2 * Stores);
    Position += 2 * Stores;
  }

  // Length digits from MostSignificant downwards in memory; four or two at a time, byte-swapped.
  FORMAT_INLINE void WriteReversedDigits(const UINT8 *MostSignificant, UINTN Length) {
    if constexpr (InlineStores) {
      WriteReversedDigitsHere(MostSignificant, Length);
    } else {
      WriteReversedDigitsShared(MostSignificant, Length);
    }
  }
  [[gnu::noinline]] void WriteReversedDigitsShared(const UINT8 *MostSignificant, UINTN Length) {
    WriteReversedDigitsHere(MostSignificant, Length);
  }
  FORMAT_INLINE void WriteReversedDigitsHere(const UINT8 *MostSignificant, UINTN Length) {
    if (this->CountOnly) {
      ByteCount += Length << this->SizeShift;
      return;
    }
    UINTN Stores = Room(Length);
    UINT8 *To = Position;
    if (this->SizeShift == 0) {
      for (; Stores > 0; --Stores) {
        *To++ = *MostSignificant--;
      }
    } else {
      for (; Stores > 0; --Stores, To += 2) {
        StoreWide(To, *MostSignificant--);
      }
    }
    Position = To;
  }

  // The copy of a number with ',' between groups of three digits. Index counts the commas as well as
  // the digits, so the last group is followed by none.
  void WriteGroupedDigits(const UINT8 *Digit, UINT32 GroupCounter, UINT32 Index, UINT32 Count) {
    while (Index < Count) {
      if (*Digit == 0) {
        break;
      }
      Fill(1, *Digit);
      --Digit;
      ++Index;
      if (++GroupCounter == 3) {
        GroupCounter = 0;
        ++Index;
        if (Index < Count) {
          Fill(1, ',');
        }
      }
    }
  }

  // The width fill in front of an item, unless it is left-aligned; returns the fill that goes after it.
  FORMAT_INLINE INT32 LeadingWidthFill(UINTN Flags, UINT32 Width, UINT32 Precision) {
    if ((Flags & FMT_WIDTH_GIVEN) == 0) {
      return 0;
    }
    INT32 WidthFill = static_cast<INT32>(Width - Precision);
    if ((Flags & FMT_LEFT_ALIGN) != 0) {
      return WidthFill;
    }
    Fill(WidthFill, ' ');
    return 0;
  }

  // A number through the width fill, the sign, the zeros up to the precision, the digits (read
  // backwards) and the trailing fill.
  FORMAT_INLINE void WriteNumber(const FORMAT_ITEM &Item) {
    const UINT32 Count = Item.Count;
    const UINT32 Precision = Item.Precision > Count ? Item.Precision : Count;
    INT32 TrailingFill = LeadingWidthFill(Item.Flags, Item.Width, Precision);
    UINT32 Index = 0;
    if (Item.Sign != 0) {
      WriteCharacter(Item.Sign);
      Index = 1;
    }
    Fill(static_cast<INT32>(Precision - Count), '0');
    if ((Item.Flags & FMT_GROUP_COMMA) != 0) {
      WriteGroupedDigits(Item.Text, Item.GroupCounter, Index, Count);
    } else if (Count > Index) {
      WriteReversedDigits(Item.Text, Count - Index);
    }
    Fill(TrailingFill, ' ');
  }

  // A forward text through the width fill, the spaces up to the precision, the copy and the trailing
  // fill; with a precision, no more characters than it.
  FORMAT_INLINE void WriteText(const FORMAT_ITEM &Item) {
    const UINTN Flags = Item.Flags;
    const bool Wide = (Flags & FMT_ARGUMENT_WIDE) != 0;
    if ((Flags & (FMT_ARGUMENT_WIDE | FMT_WIDTH_GIVEN | FMT_PRECISION_GIVEN)) == 0) {
      // The common text: no width, and the default precision (0 or 1), so only an empty text with the
      // precision 1 gets a fill, of one space.
      const UINT32 Count = TextLength(Item.Text, false, false, 0);
      if (Count < Item.Precision) {
        Fill(static_cast<INT32>(Item.Precision - Count), ' ');
      }
      WriteNarrowText(Item.Text, Count);
      return;
    }
    const UINT32 Count = TextLength(Item.Text, Wide, (Flags & FMT_PRECISION_GIVEN) != 0, Item.Precision);
    const UINT32 Precision = Item.Precision > Count ? Item.Precision : Count;
    INT32 TrailingFill = LeadingWidthFill(Flags, Item.Width, Precision);
    Fill(static_cast<INT32>(Precision - Count), ' ');
    if (Wide) {
      WriteWideText(Item.Text, Count);
    } else {
      WriteNarrowText(Item.Text, Count);
    }
    Fill(TrailingFill, ' ');
  }

  // The terminator always fits: the output stops at End, which is kept for it. Returns the characters
  // written, or counted, before it.
  FORMAT_INLINE UINTN Finish(const void *Buffer) {
    if (this->CountOnly) {
      return ByteCount >> this->SizeShift;
    }
    Position[0] = 0;
    if (this->SizeShift != 0) {
      Position[1] = 0;
    }
    return static_cast<UINTN>(Position - static_cast<const UINT8 *>(Buffer)) >> this->SizeShift;
  }
};
