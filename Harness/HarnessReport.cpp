#include "HarnessReport.h"

#include "HarnessCpu.h"
#include "HarnessPorts.h"

// Called with the exit code right before the harness ends QEMU, its report complete: the place where a
// debugger learns that the boot ends (./run --gdb detaches there, so that QEMU ends with the verdict).
extern "C" __attribute__((noinline)) void HarnessBootEnds(UINT8 Code) { asm volatile("" : : "r"(Code) : "memory"); }

namespace HarnessReport {
namespace {

UINTN mChecks;
UINTN mFailedChecks;

// The failed checks' lines, each after the heading ("== ... ==") of the part of the report it is in, for
// the summary that ends a failing report. What does not fit is left out, and the summary says so.
constexpr UINTN FailedTextSize = 6144;
char mFailedText[FailedTextSize];
UINTN mFailedLength;
bool mFailedTextCut;
bool mCapturing;       // the text being printed belongs to a failed check
bool mLastCheckFailed;  // Detail lines belong to the last check

// The heading of the part of the report being printed, and the line being printed.
constexpr UINTN HeadingSize = 96;
char mHeading[HeadingSize];
char mLine[HeadingSize];
UINTN mLineLength;
bool mHeadingInSummary;  // the summary already shows the current heading

void Capture(char Character) {
  if (mFailedLength + 1 < FailedTextSize) {
    mFailedText[mFailedLength++] = Character;
  } else {
    mFailedTextCut = true;
  }
}

// Keeps the last line of the form "== Heading ==" as the current heading.
void FollowHeadings(char Character) {
  if (Character != '\n') {
    if (mLineLength + 1 < HeadingSize) {
      mLine[mLineLength++] = Character;
    }
    return;
  }
  if (mLineLength > 6 && mLine[0] == '=' && mLine[1] == '=' && mLine[2] == ' ' && mLine[mLineLength - 1] == '=' &&
      mLine[mLineLength - 2] == '=' && mLine[mLineLength - 3] == ' ') {
    UINTN Length = mLineLength - 6;
    for (UINTN Index = 0; Index < Length; Index++) {
      mHeading[Index] = mLine[3 + Index];
    }
    mHeading[Length] = '\0';
    mHeadingInSummary = false;
  }
  mLineLength = 0;
}

void PutChar(char Character) {
  HarnessCpu::Out8(HarnessPorts::DebugConsole, static_cast<UINT8>(Character));
  if (mCapturing) {
    Capture(Character);
  }
  FollowHeadings(Character);
}

void PutString(const char *Text) {
  for (; *Text != '\0'; Text++) {
    PutChar(*Text);
  }
}

// 64-bit by 32-bit division one bit at a time: there is no compiler runtime library here.
UINT64 DivideBy(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  // Rest stays below Divisor after every step, so doubling it can't overflow 64 bits. For 13 / 10
  // the last four bits make Rest 1, 3, 6, 13; the final step subtracts 10, which leaves quotient 1
  // and remainder 3.
  UINT64 Quotient = 0;
  UINT64 Rest = 0;
  for (int Bit = 63; Bit >= 0; Bit--) {
    Rest = (Rest << 1) | ((Dividend >> Bit) & 1);
    if (Rest >= Divisor) {
      Rest -= Divisor;
      Quotient |= 1ULL << Bit;
    }
  }
  *Remainder = static_cast<UINT32>(Rest);
  return Quotient;
}

// Digits come out lowest first, so they are collected and then printed backwards. A 64-bit value
// has at most 20 decimal digits, which fits the array. Width is a minimum and never cuts digits:
// 10 in upper-case radix 16 with width 8 and fill '0' prints 0000000A.
void PutNumber(UINT64 Value, UINT32 Radix, bool UpperCase, UINTN Width, char Fill) {
  char Digits[24];
  UINTN Count = 0;
  const char *Alphabet = UpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  // The body runs at least once, so zero prints as a single 0.
  do {
    UINT32 Digit;
    Value = DivideBy(Value, Radix, &Digit);
    Digits[Count++] = Alphabet[Digit];
  } while (Value != 0);
  for (UINTN Pad = Count; Pad < Width; Pad++) {
    PutChar(Fill);
  }
  while (Count > 0) {
    PutChar(Digits[--Count]);
  }
}

}  // namespace

void PrintV(const char *Format, va_list Arguments) {
  for (; *Format != '\0'; Format++) {
    if (*Format != '%') {
      PutChar(*Format);
      continue;
    }
    Format++;
    char Fill = ' ';
    // Only a leading 0 selects the fill; later zeros belong to the width, so %010u means fill '0'
    // and width 10.
    if (*Format == '0') {
      Fill = '0';
      Format++;
    }
    UINTN Width = 0;
    while (*Format >= '0' && *Format <= '9') {
      Width = Width * 10 + static_cast<UINTN>(*Format - '0');
      Format++;
    }
    bool Long = false;
    // One l already selects a 64-bit argument. It must match what the caller passed, or va_arg
    // misreads this argument and those after it.
    while (*Format == 'l') {
      Long = true;
      Format++;
    }
    switch (*Format) {
      case 's':
        PutString(va_arg(Arguments, const char *));
        break;
      case 'c':
        // A char passed through the variable arguments arrives promoted to int.
        PutChar(static_cast<char>(va_arg(Arguments, int)));
        break;
      case 'g': {
        const EFI_GUID *Guid = va_arg(Arguments, const EFI_GUID *);
        PutNumber(Guid->Data1, 16, true, 8, '0');
        PutChar('-');
        PutNumber(Guid->Data2, 16, true, 4, '0');
        PutChar('-');
        PutNumber(Guid->Data3, 16, true, 4, '0');
        for (UINTN Index = 0; Index < 8; Index++) {
          // These two dashes complete the usual 8-4-4-4-12 grouping.
          if (Index == 0 || Index == 2) {
            PutChar('-');
          }
          PutNumber(Guid->Data4[Index], 16, true, 2, '0');
        }
        break;
      }
      case 'r': {
        const EFI_STATUS Status = va_arg(Arguments, EFI_STATUS);
        const char *Name = StatusName(Status);
        if (Name != nullptr) {
          PutString(Name);
        } else {
          PutString("status 0x");
          PutNumber(Status, 16, true, 8, '0');
        }
        break;
      }
      case 'd': {
        INT64 Value = Long ? va_arg(Arguments, INT64) : va_arg(Arguments, INT32);
        if (Value < 0) {
          PutChar('-');
          Value = -Value;
        }
        PutNumber(static_cast<UINT64>(Value), 10, false, Width, Fill);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        UINT64 Value = Long ? va_arg(Arguments, UINT64) : va_arg(Arguments, UINT32);
        PutNumber(Value, *Format == 'u' ? 10 : 16, *Format == 'X', Width, Fill);
        break;
      }
      // A format ending in % must stop here, because the loop's own increment would step over the
      // terminator.
      case '\0':
        return;
      // Prints the character itself without taking an argument, which is how %% yields one percent
      // sign.
      default:
        PutChar(*Format);
        break;
    }
  }
}

void Print(const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  PrintV(Format, Arguments);
  va_end(Arguments);
}

namespace {

// One line of the report, kept for the failure summary too when Captured.
void PrintLine(bool Captured, const char *Prefix, const char *Format, va_list Arguments) {
  mCapturing = Captured;
  PutString(Prefix);
  PrintV(Format, Arguments);
  PutChar('\n');
  mCapturing = false;
}

}  // namespace

bool Check(bool Passed, const char *Format, ...) {
  mChecks++;
  mLastCheckFailed = !Passed;
  if (!Passed) {
    mFailedChecks++;
    if (!mHeadingInSummary) {
      for (const char *Text = mHeading[0] != '\0' ? mHeading : "Set-up"; *Text != '\0'; Text++) {
        Capture(*Text);
      }
      Capture(':');
      Capture('\n');
      mHeadingInSummary = true;
    }
  }
  va_list Arguments;
  va_start(Arguments, Format);
  PrintLine(!Passed, Passed ? "  ok   " : "  FAIL ", Format, Arguments);
  va_end(Arguments);
  return Passed;
}

void Detail(const char *Format, ...) {
  if (!mLastCheckFailed) {
    return;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  PrintLine(true, "         ", Format, Arguments);
  va_end(Arguments);
}

namespace {

// The bytes of Seen that differ from Expected (read with the step ExpectedStep, 0 for one value), the first
// few of them, as detail lines of a failed check.
void DetailBytes(const char *What, const UINT8 *Expected, UINTN ExpectedStep, const void *Seen, UINTN Length) {
  constexpr UINTN Shown = 4;
  const volatile UINT8 *Byte = static_cast<const UINT8 *>(Seen);
  UINTN Differing = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    const UINT8 Wanted = Expected[Index * ExpectedStep];
    if (Byte[Index] != Wanted && ++Differing <= Shown) {
      Detail("%s byte %u: expected 0x%02X, seen 0x%02X", What, Index, Wanted, Byte[Index]);
    }
  }
  if (Differing > Shown) {
    Detail("and %u bytes more", Differing - Shown);
  }
}

}  // namespace

void DetailDifferences(const char *What, const void *Expected, const void *Seen, UINTN Length) {
  if (mLastCheckFailed) {
    DetailBytes(What, static_cast<const UINT8 *>(Expected), 1, Seen, Length);
  }
}

void DetailNotAll(const char *What, const void *Seen, UINTN Length, UINT8 Expected) {
  if (mLastCheckFailed) {
    DetailBytes(What, &Expected, 0, Seen, Length);
  }
}

UINTN FailedChecks() { return mFailedChecks; }

const char *StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS:
      return "EFI_SUCCESS";
    case EFI_LOAD_ERROR:
      return "EFI_LOAD_ERROR";
    case EFI_INVALID_PARAMETER:
      return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED:
      return "EFI_UNSUPPORTED";
    case 0x80000007:
      return "EFI_DEVICE_ERROR";
    case EFI_WRITE_PROTECTED:
      return "EFI_WRITE_PROTECTED";
    case EFI_OUT_OF_RESOURCES:
      return "EFI_OUT_OF_RESOURCES";
    case EFI_NOT_FOUND:
      return "EFI_NOT_FOUND";
    case EFI_NOT_STARTED:
      return "EFI_NOT_STARTED";
    case EFI_ALREADY_STARTED:
      return "EFI_ALREADY_STARTED";
    default:
      return nullptr;
  }
}

void Exit(EXIT_CODE Code) {
  HarnessBootEnds(static_cast<UINT8>(Code));
  HarnessCpu::Out8(HarnessPorts::DebugExit, static_cast<UINT8>(Code));
  HarnessCpu::HaltForever();  // only reached without the exit device
}

void Finish() {
  if (mFailedChecks != 0) {
    Print("\n== Failed checks ==\n");
    mFailedText[mFailedLength] = '\0';
    PutString(mFailedText);
    if (mFailedTextCut) {
      Print("(more failed checks above: this summary is full)\n");
    }
  }
  Print("Checks: %u, failed: %u\n", mChecks, mFailedChecks);
  Print(mFailedChecks == 0 ? "RESULT: PASS\n" : "RESULT: FAIL\n");
  Exit(mFailedChecks == 0 ? EXIT_CODE::Passed : EXIT_CODE::ChecksFailed);
}

}  // namespace HarnessReport
