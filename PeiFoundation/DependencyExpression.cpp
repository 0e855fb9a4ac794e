// Checking, evaluating and showing a PEIM's dependency expression.
#include "DependencyExpression.h"

#include <ByteAccess.h>

namespace {

// What an opcode takes from the stack and leaves on it; Pops > 2 marks a byte that is no PEI opcode.
struct OPCODE {
  UINT8 Pops;
  UINT8 Pushes;
  // Counts the opcode byte itself, so for PUSH it also spans the GUID.
  UINT8 Length;
  // Null for a byte that is no PEI opcode; DependencyExpressionToText ends its text on that.
  const char *Name;
};

constexpr UINT8 NotPei = 0xFF;

OPCODE Describe(UINT8 Opcode) {
  switch (Opcode) {
    case EFI_DEP_PUSH:
      return {0, 1, EFI_DEP_PUSH_SIZE, "PUSH"};
    case EFI_DEP_AND:
      return {2, 1, 1, "AND"};
    case EFI_DEP_OR:
      return {2, 1, 1, "OR"};
    case EFI_DEP_NOT:
      return {1, 1, 1, "NOT"};
    case EFI_DEP_TRUE:
      return {0, 1, 1, "TRUE"};
    case EFI_DEP_FALSE:
      return {0, 1, 1, "FALSE"};
    case EFI_DEP_END:
      return {1, 0, 1, "END"};
    default:
      return {NotPei, 0, 1, nullptr};
  }
}

}  // namespace

BOOLEAN DependencyExpressionCheck(const UINT8 *Expression, UINT32 Length, const char **Reason) {
  if (Length == 0) {
    *Reason = "its dependency expression is empty";
    return FALSE;
  }
  UINT32 Depth = 0;
  for (UINT32 Offset = 0; Offset < Length;) {
    const UINT8 Opcode = Expression[Offset];
    const OPCODE Op = Describe(Opcode);
    // Tested ahead of NotPei because Describe has no entry for these three either, and the general
    // report would hide the more exact one.
    if (Opcode == EFI_DEP_BEFORE || Opcode == EFI_DEP_AFTER || Opcode == EFI_DEP_SOR) {
      *Reason = "its dependency expression holds BEFORE, AFTER or SOR, which a PEIM's cannot";
      return FALSE;
    }
    if (Op.Pops == NotPei) {
      *Reason = "its dependency expression holds an unknown opcode";
      return FALSE;
    }
    // Compared by subtraction: Offset is below Length here, so the difference cannot wrap.
    if (Op.Length > Length - Offset) {
      *Reason = "its dependency expression ends inside the GUID of a PUSH";
      return FALSE;
    }
    // Must precede the update of Depth, whose unsigned subtraction would otherwise wrap below
    // zero.
    if (Depth < Op.Pops) {
      *Reason = "its dependency expression has an operator without its operands";
      return FALSE;
    }
    // TRUE FALSE AND END gives the depths 1, 2, 1 and 0.
    Depth = Depth - Op.Pops + Op.Pushes;
    if (Depth > DEPENDENCY_EXPRESSION_MAX_DEPTH) {
      *Reason = "its dependency expression is too deep";
      return FALSE;
    }
    Offset += Op.Length;
    if (Opcode == EFI_DEP_END) {
      // END has already popped its result, so what remains is surplus: TRUE FALSE END arrives here
      // with depth 1.
      if (Depth != 0) {
        *Reason = "its dependency expression leaves more than one value at END";
        return FALSE;
      }
      if (Offset != Length) {
        *Reason = "its dependency expression has bytes after END";
        return FALSE;
      }
      return TRUE;
    }
  }
  *Reason = "its dependency expression has no END";
  return FALSE;
}

BOOLEAN DependencyExpressionEvaluate(const UINT8 *Expression, UINT32 Length, DEPENDENCY_PPI_INSTALLED Installed,
                                     void *Context) {
  const char *Reason = nullptr;
  // The loop below has no bound on Offset and stops only at END, so it relies on this check having
  // found one as the last byte.
  if (!DependencyExpressionCheck(Expression, Length, &Reason)) {
    return FALSE;
  }
  // One bit per stack entry, the top in bit 0; the check has bounded the depth.
  static_assert(DEPENDENCY_EXPRESSION_MAX_DEPTH <= 32);
  UINT32 Stack = 0;
  for (UINT32 Offset = 0;; Offset += Describe(Expression[Offset]).Length) {
    switch (Expression[Offset]) {
      case EFI_DEP_PUSH: {
        // Copied out because the GUID follows a one-byte opcode and may lie at any address, while
        // Installed takes an EFI_GUID pointer.
        const EFI_GUID Guid = ByteAccess::Read<EFI_GUID>(Expression + Offset + 1);
        Stack = Stack << 1 | (Installed(Context, &Guid) ? 1u : 0u);
        break;
      }
      case EFI_DEP_AND:
        // Drops both operands and pushes the result in their place: a stack of binary 101 has
        // operands 1 and 0, keeps the 1 below them and becomes 10. OR would make it 11.
        Stack = (Stack >> 2) << 1 | ((Stack & 1) & (Stack >> 1 & 1));
        break;
      case EFI_DEP_OR:
        Stack = (Stack >> 2) << 1 | ((Stack & 1) | (Stack >> 1 & 1));
        break;
      case EFI_DEP_NOT:
        Stack ^= 1;
        break;
      case EFI_DEP_TRUE:
        Stack = Stack << 1 | 1;
        break;
      case EFI_DEP_FALSE:
        Stack = Stack << 1;
        break;
      default:  // END, the last byte
        return (Stack & 1) != 0;
    }
  }
}

namespace {

struct TEXT_WRITER {
  CHAR8 *Buffer;
  UINTN Size;
  UINTN Used;
  BOOLEAN Full;
};

// Keeps Used at most Size - 1, which leaves room for the terminating zero. With Size 8, seven
// characters fit whole; the eighth sets Full, overwrites positions 4 to 6 with dots and leaves
// Used at 7. Later characters are dropped.
void Put(TEXT_WRITER *Writer, CHAR8 Character) {
  if (Writer->Full) {
    return;
  }
  if (Writer->Used + 1 >= Writer->Size) {
    // Room for "..." and the zero: mark the cut.
    Writer->Full = TRUE;
    // A buffer of four bytes or fewer holds nothing but dots: Size 3 gives two of them, Size 1
    // none.
    UINTN Mark = Writer->Size > 4 ? Writer->Size - 4 : 0;
    for (; Mark + 1 < Writer->Size; Mark++) {
      Writer->Buffer[Mark] = '.';
    }
    Writer->Used = Writer->Size - 1;
    return;
  }
  Writer->Buffer[Writer->Used++] = Character;
}

void PutText(TEXT_WRITER *Writer, const char *Text) {
  while (*Text != '\0') {
    Put(Writer, *Text++);
  }
}

void PutHex(TEXT_WRITER *Writer, UINT32 Value, UINT32 Digits) {
  // Counts down so that the most significant digit comes first; the test before the decrement lets
  // the unsigned counter end after digit 0.
  for (UINT32 Digit = Digits; Digit-- > 0;) {
    Put(Writer, "0123456789ABCDEF"[(Value >> (4 * Digit)) & 0xF]);
  }
}

// The first three fields are read as numbers, the last eight bytes are shown in stored order.
void PutGuid(TEXT_WRITER *Writer, const UINT8 *Bytes) {
  PutHex(Writer, ByteAccess::Read32(Bytes), 8);
  Put(Writer, '-');
  PutHex(Writer, ByteAccess::Read16(Bytes + 4), 4);
  Put(Writer, '-');
  PutHex(Writer, ByteAccess::Read16(Bytes + 6), 4);
  Put(Writer, '-');
  PutHex(Writer, Bytes[8], 2);
  PutHex(Writer, Bytes[9], 2);
  Put(Writer, '-');
  for (UINT32 Index = 10; Index < 16; Index++) {
    PutHex(Writer, Bytes[Index], 2);
  }
}

}  // namespace

void DependencyExpressionToText(const UINT8 *Expression, UINT32 Length, CHAR8 *Buffer, UINTN Size) {
  if (Size == 0) {
    return;
  }
  TEXT_WRITER Writer = {Buffer, Size, 0, FALSE};
  for (UINT32 Offset = 0; Offset < Length;) {
    if (Offset != 0) {
      Put(&Writer, ' ');
    }
    const OPCODE Op = Describe(Expression[Offset]);
    // No earlier check is required: a PUSH whose GUID is cut short is shown as a raw byte too, so
    // PutGuid reads only bytes inside the expression.
    if (Op.Name == nullptr || Op.Length > Length - Offset) {
      PutText(&Writer, "?0x");
      PutHex(&Writer, Expression[Offset], 2);
      break;
    }
    PutText(&Writer, Op.Name);
    if (Expression[Offset] == EFI_DEP_PUSH) {
      Put(&Writer, ' ');
      PutGuid(&Writer, Expression + Offset + 1);
    }
    Offset += Op.Length;
  }
  Buffer[Writer.Used] = '\0';
}
