// Instructions per call of the format engine beside glibc's snprintf (swprintf for 16-bit output) on
// the equivalent C format, for the module's typical messages, counted by callgrind in one run. The
// engine is the host bench's module library, compiled as the image compiles it (clang, -Os, the image's
// code-generation flags; only the target triple differs). Beside each message, the time that a UART at
// 115,200 baud (8 data bits, no parity, one stop bit: ten bits a character) needs to send it.
//
//   FormatBenchmark --run VALGRIND WORKDIR
//       runs itself under callgrind, reads the dumps and prints the table.
//   FormatBenchmark --measure
//       the measuring run itself (under callgrind, collection off at start).
#include <Library/PrintLib.h>

#include <valgrind/callgrind.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The measuring process loops this often and the reporting process divides by it; both are the
// same executable, so the two agree.
constexpr int Repeats = 50;
constexpr size_t MessageSize = 256;

const char *const Function = "_ProgramPrmrr";
const char *const SourceFile = "Library/SysHostPointerLib/SysHostPointerLibMm7.cpp";
const char *const Description = "StaticPointerTable != ((void *) 0)";
const UINT8 Guid[16] = {0xB8, 0xEE, 0x58, 0x43, 0xBF, 0xBE, 0x33, 0x4F, 0xB5, 0xE7, 0x3B, 0xCB, 0x75, 0xB7, 0xC2, 0x1C};
const EFI_TIME Time = {2024, 3, 7, 9, 5, 30, 0, 0, 0, 0, 0};

// Each side has its own buffers, so both texts are still there for SameText after the two calls.
CHAR8 Narrow[MessageSize];
CHAR16 Wide[MessageSize];
wchar_t GlibcWide[MessageSize];
char GlibcNarrow[MessageSize];

// A pair of calls that must produce the same text, each returning its length in characters.
// WideOutput tells SameText which pair of buffers they filled.
struct MESSAGE {
  const char *Name;
  std::function<UINTN()> Engine;
  std::function<int()> Glibc;
  bool WideOutput;
};

// Builds the list in a fixed order, since a message's index is its label in the dumps and both
// processes build the list for themselves. The glibc formats spell out what the engine does by
// itself: \r\n for \n, the status text for %r and upper-case digits for %x. Names carry an escaped
// \n so that each stays on one row of the table.
std::vector<MESSAGE> Messages() {
  return {
      {"[CORVALE] %a BEGIN\\n",
       [] { return FormatText(Narrow, MessageSize, "[CORVALE] %a BEGIN\n", Function); },
       [] { return snprintf(GlibcNarrow, MessageSize, "[CORVALE] %s BEGIN\r\n", Function); }, false},
      {"[CORVALE] %a END Status: %r\\n",
       [] { return FormatText(Narrow, MessageSize, "[CORVALE] %a END Status: %r\n", Function, EFI_UNSUPPORTED); },
       [] { return snprintf(GlibcNarrow, MessageSize, "[CORVALE] %s END Status: %s\r\n", Function, "Unsupported"); },
       false},
      {"ASSERT [%a] %a(%d): %a\\n",
       [] { return FormatText(Narrow, MessageSize, "ASSERT [%a] %a(%d): %a\n", "Corvale", SourceFile, 214, Description); },
       [] {
         return snprintf(GlibcNarrow, MessageSize, "ASSERT [%s] %s(%d): %s\r\n", "Corvale", SourceFile, 214, Description);
       },
       false},
      {"Reload MM7 with new pointer: %p => %p\\n",
       [] { return FormatText(Narrow, MessageSize, "Reload MM7 with new pointer: %p => %p\n", 0xFEF0A000u, 0x7FE5A000u); },
       [] { return snprintf(GlibcNarrow, MessageSize, "Reload MM7 with new pointer: %X => %X\r\n", 0xFEF0A000u, 0x7FE5A000u); },
       false},
      {"Migration pointer type %x: %p => %p\\n",
       [] {
         return FormatText(Narrow, MessageSize, "Migration pointer type %x: %p => %p\n", 3u, 0xFEF0B120u, 0x7FE5B120u);
       },
       [] {
         // glibc's own %p would add 0x and use lower-case digits, so %X stands in. Both addresses
         // have eight digits, so padding plays no part.
         return snprintf(GlibcNarrow, MessageSize, "Migration pointer type %X: %X => %X\r\n", 3u, 0xFEF0B120u, 0x7FE5B120u);
       },
       false},
      {"Sync MM7: %x\\n", [] { return FormatText(Narrow, MessageSize, "Sync MM7: %x\n", 0x7FE5A000u); },
       [] { return snprintf(GlibcNarrow, MessageSize, "Sync MM7: %X\r\n", 0x7FE5A000u); }, false},
      {"\\nASSERT_EFI_ERROR (Status = %r)\\n",
       [] { return FormatText(Narrow, MessageSize, "\nASSERT_EFI_ERROR (Status = %r)\n", EFI_NOT_FOUND); },
       [] { return snprintf(GlibcNarrow, MessageSize, "\r\nASSERT_EFI_ERROR (Status = %s)\r\n", "Not Found"); }, false},
      {"[%5d] [%-8a] [%08X] [%.3a]",
       [] { return FormatText(Narrow, MessageSize, "[%5d] [%-8a] [%08X] [%.3a]", 42, "abc", 0xBEEFu, "abcdef"); },
       [] { return snprintf(GlibcNarrow, MessageSize, "[%5d] [%-8s] [%08X] [%.3s]", 42, "abc", 0xBEEFu, "abcdef"); },
       false},
      {"%d %u %ld %lx",
       [] {
         return FormatText(Narrow, MessageSize, "%d %u %ld %lx", -12345, 4000000000u, -9000000000000LL,
                           0x123456789ABCULL);
       },
       [] {
         // These arguments are long long, which glibc spells ll where the engine's format has a
         // single l.
         return snprintf(GlibcNarrow, MessageSize, "%d %u %lld %llX", -12345, 4000000000u, -9000000000000LL,
                         0x123456789ABCULL);
       },
       false},
      {"%-12r|%.3r|%r", [] { return FormatText(Narrow, MessageSize, "%-12r|%.3r|%r", 0u, EFI_NOT_FOUND, 0x80000022u); },
       [] { return snprintf(GlibcNarrow, MessageSize, "%-12s|%.3s|%08X", "Success", "Not Found", 0x80000022u); }, false},
      {"%*d|%-6x|%+.4d", [] { return FormatText(Narrow, MessageSize, "%*d|%-6x|%+.4d", 8, 1234, 0xABu, 56); },
       [] { return snprintf(GlibcNarrow, MessageSize, "%*d|%-6X|%+.4d", 8, 1234, 0xABu, 56); }, false},
      {"GUID %g\\n", [] { return FormatText(Narrow, MessageSize, "GUID %g\n", Guid); },
       [] {
         UINT32 Data1;
         UINT16 Data2, Data3;
         // The bytes hold these three fields low byte first, so copying them into integers on a
         // little-endian host gives the values to print. This work is part of the measured glibc
         // call.
         std::memcpy(&Data1, Guid, 4);
         std::memcpy(&Data2, Guid + 4, 2);
         std::memcpy(&Data3, Guid + 6, 2);
         return snprintf(GlibcNarrow, MessageSize, "GUID %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X\r\n", Data1,
                         Data2, Data3, Guid[8], Guid[9], Guid[10], Guid[11], Guid[12], Guid[13], Guid[14], Guid[15]);
       },
       false},
      {"Time %t\\n", [] { return FormatText(Narrow, MessageSize, "Time %t\n", &Time); },
       [] {
         // Gives 03/07/2024, two spaces and 09:05; the seconds of Time are not printed.
         return snprintf(GlibcNarrow, MessageSize, "Time %02u/%02u/%04u  %02u:%02u\r\n", Time.Month, Time.Day, Time.Year,
                         Time.Hour, Time.Minute);
       },
       false},
      {"16-bit: [CORVALE] %a END Status: %r\\n",
       [] {
         // The engine takes a narrow format and narrow arguments even for wide output. On the
         // other side, %s in swprintf also takes a narrow string and converts it.
         return FormatTextWithFlags(Wide, MessageSize, FMT_OUTPUT_WIDE, "[CORVALE] %a END Status: %r\n", Function,
                                    EFI_UNSUPPORTED);
       },
       [] { return swprintf(GlibcWide, MessageSize, L"[CORVALE] %s END Status: %s\r\n", Function, "Unsupported"); },
       true},
  };
}

// Both sides must print the same text, or the comparison means nothing.
bool SameText(const MESSAGE &Message, UINTN EngineCount, int GlibcCount) {
  // snprintf returns the length the whole text would have had, and a negative number on failure,
  // so a cut or failed glibc message does not pass for a shorter one.
  if (static_cast<int>(EngineCount) != GlibcCount) {
    return false;
  }
  for (UINTN Index = 0; Index < EngineCount; ++Index) {
    // The wide buffers differ in element size, so both sides are widened to 32 bits. Narrow
    // characters go through UINT8 first to keep values from 0x80 up from being sign-extended.
    UINT32 Ours = Message.WideOutput ? Wide[Index] : static_cast<UINT8>(Narrow[Index]);
    UINT32 Theirs = Message.WideOutput ? static_cast<UINT32>(GlibcWide[Index]) : static_cast<UINT8>(GlibcNarrow[Index]);
    if (Ours != Theirs) {
      return false;
    }
  }
  return true;
}

// Counts only the calls themselves: collection is switched on around each one.
template <typename CALL>
void Measure(const std::string &Label, CALL Call) {
  Call();  // first call outside the count: lazy binding, locale set-up
  // Clears what earlier labels left in the counters, so the dump below covers this label's calls
  // alone.
  CALLGRIND_ZERO_STATS;
  for (int Repeat = 0; Repeat < Repeats; ++Repeat) {
    // A toggle flips the current state, so this depends on collection being off at start;
    // otherwise the loop would count everything but the calls.
    CALLGRIND_TOGGLE_COLLECT;
    Call();
    CALLGRIND_TOGGLE_COLLECT;
  }
  // The label ends up in the dump's description line, where ReadDumps looks for it.
  CALLGRIND_DUMP_STATS_AT(Label.c_str());
}

int MeasureAll() {
  std::vector<MESSAGE> All = Messages();
  // Goes through std::function and the two toggles as the messages do, so its cost can be taken
  // off theirs.
  Measure("empty", std::function<int()>([] { return 0; }));
  for (size_t Index = 0; Index < All.size(); ++Index) {
    // Both calls run before SameText is entered, so the buffers hold this message's texts when
    // they are compared.
    if (!SameText(All[Index], All[Index].Engine(), All[Index].Glibc())) {
      std::fprintf(stderr, "message %zu: the engine and glibc print different texts\n", Index);
      // A non-zero exit makes the parent process report a failed run instead of printing a table.
      return 1;
    }
    // RunUnderCallgrind builds the same labels to look the totals up, so the wording must match
    // there.
    Measure("engine " + std::to_string(Index), All[Index].Engine);
    Measure("glibc " + std::to_string(Index), All[Index].Glibc);
  }
  return 0;
}

// Label -> instructions, from every dump file of the run.
std::map<std::string, unsigned long long> ReadDumps(const std::string &Directory) {
  std::map<std::string, unsigned long long> Totals;
  DIR *Listing = opendir(Directory.c_str());
  if (Listing == nullptr) {
    // An unreadable directory gives an empty map, which the caller then reports as a missing dump.
    return Totals;
  }
  while (dirent *Entry = readdir(Listing)) {
    std::string Name = Entry->d_name;
    // A prefix test: the dumps have a number after this name, and valgrind.log in the same
    // directory is passed over.
    if (Name.rfind("callgrind.out", 0) != 0) {
      continue;
    }
    std::ifstream File(Directory + "/" + Name);
    std::string Line, Label;
    unsigned long long Total = 0;
    bool HaveTotal = false;
    while (std::getline(File, Line)) {
      const std::string Trigger = "desc: Trigger: Client Request: ";
      if (Line.rfind(Trigger, 0) == 0) {
        // For example, "desc: Trigger: Client Request: engine 3" leaves "engine 3".
        Label = Line.substr(Trigger.size());
      } else if (Line.rfind("totals: ", 0) == 0 || Line.rfind("summary: ", 0) == 0) {
        // Parsing stops at the first character that is not a digit, so the first event's count is
        // taken. If a dump has both lines, the later one stands.
        Total = std::strtoull(Line.substr(Line.find(' ') + 1).c_str(), nullptr, 10);
        HaveTotal = true;
      }
    }
    // The dump that callgrind writes when the program ends was not requested by a label, so it is
    // left out here.
    if (!Label.empty() && HaveTotal) {
      Totals[Label] = Total;
    }
  }
  closedir(Listing);
  return Totals;
}

int RunUnderCallgrind(const std::string &Valgrind, const std::string &Directory, const char *Self) {
  // ReadDumps takes in every matching file, so dumps of an earlier run must go first. The pattern
  // stands outside the quotes for the shell to expand it.
  std::string Clean = "rm -f '" + Directory + "'/callgrind.out*";
  if (std::system(("mkdir -p '" + Directory + "'").c_str()) != 0 || std::system(Clean.c_str()) != 0) {
    return 1;
  }
  // Both output streams of the child go to the log, including its message about differing texts.
  // Collection starts switched off, as Measure needs.
  std::string Command = "'" + Valgrind + "' --tool=callgrind --collect-atstart=no --callgrind-out-file='" + Directory +
                        "/callgrind.out' '" + Self + "' --measure > '" + Directory + "/valgrind.log' 2>&1";
  if (std::system(Command.c_str()) != 0) {
    std::fprintf(stderr, "the measuring run failed; see %s/valgrind.log\n", Directory.c_str());
    return 1;
  }
  std::map<std::string, unsigned long long> Totals = ReadDumps(Directory);
  std::vector<MESSAGE> All = Messages();
  // The cost of one measured call that does nothing: a total of 1,000 over 50 calls gives 20.
  const double Empty = static_cast<double>(Totals["empty"]) / Repeats;
  std::printf("Instructions per call (callgrind, %d calls each, less %.0f for an empty measured call)\n\n", Repeats,
              Empty);
  std::printf("  %-42s %10s %10s %8s %12s\n", "message", "engine", "glibc", "ratio", "UART (us)");
  bool AllWithinGlibc = true;
  for (size_t Index = 0; Index < All.size(); ++Index) {
    auto Engine = Totals.find("engine " + std::to_string(Index));
    auto Glibc = Totals.find("glibc " + std::to_string(Index));
    if (Engine == Totals.end() || Glibc == Totals.end()) {
      std::fprintf(stderr, "missing dump for message %zu\n", Index);
      return 1;
    }
    // With 20 for the empty call, a total of 51,000 comes to 51,000 / 50 - 20 = 1,000
    // instructions.
    double Ours = static_cast<double>(Engine->second) / Repeats - Empty;
    double Theirs = static_cast<double>(Glibc->second) / Repeats - Empty;
    double Ratio = Ours / Theirs;
    // Once one ratio is above 1, this stays false for the remaining rows.
    AllWithinGlibc = AllWithinGlibc && Ratio <= 1.0;
    // The engine runs again here, uncounted, just for the message's length. A text of 50
    // characters takes 50 * 10 * 1,000,000 / 115,200, about 4,340 microseconds.
    double UartMicroseconds = static_cast<double>(All[Index].Engine()) * 10 * 1e6 / 115200;
    std::printf("  %-42s %10.0f %10.0f %8.2f %12.0f\n", All[Index].Name, Ours, Theirs, Ratio, UartMicroseconds);
  }
  // The verdict is printed but does not change the exit status, which is 0 either way.
  std::printf("\n%s\n", AllWithinGlibc ? "Every message takes at most glibc's instructions."
                                       : "Some message takes more instructions than glibc.");
  return 0;
}

}  // namespace

int main(int Count, char **Arguments) {
  if (Count == 2 && std::strcmp(Arguments[1], "--measure") == 0) {
    return MeasureAll();
  }
  if (Count == 4 && std::strcmp(Arguments[1], "--run") == 0) {
    // Arguments[0] names this same program, which callgrind then starts again with --measure.
    return RunUnderCallgrind(Arguments[2], Arguments[3], Arguments[0]);
  }
  std::fprintf(stderr, "usage: %s --run VALGRIND WORKDIR | --measure\n", Arguments[0]);
  // Wrong usage returns 2, to tell it from the 1 of a failed run.
  return 2;
}
