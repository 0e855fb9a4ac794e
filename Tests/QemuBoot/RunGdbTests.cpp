// ./run --gdb as a user drives it: batch sessions through --gdb-script (the first stop where the PEI
// Foundation enters the module, before its constructors; a stop at a fault with the module's frames;
// sessions that end as ./run --help says) and interactive ones, gdb reading its commands from a pipe.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "BootRun.h"
#include "RunSupport.h"

namespace {

class RunGdb : public testing::Test {
 protected:
  void SetUp() override {
    if (!QemuAvailable()) {
      GTEST_FAIL() << "qemu-system-i386 is not installed (./test installs it)";
    }
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
      GTEST_FAIL() << "gdb is not installed (./test installs it)";
    }
  }

  static std::string Lines(std::initializer_list<std::string> Commands) {
    std::string Text;
    for (const std::string &Command : Commands) {
      Text += Command + "\n";
    }
    return Text;
  }

  // ./run --cpus 1 --gdb-script with Commands, on the build folder that the sessions of the repository share
  // (kept: later runs build only what changed), or with Script, a planted copy's ./run, on its own.
  static RUN_OUTPUT RunScript(const std::string &Name, const std::string &Arguments, const std::string &Commands,
                              const std::string &Script = CORVALE_RUN_SCRIPT) {
    const std::filesystem::path Build = RunFolder(Script == CORVALE_RUN_SCRIPT ? "Gdb" : Name + "Build");
    std::filesystem::create_directories(Build);
    const std::filesystem::path File = Build / (Name + "-commands.gdb");
    std::ofstream(File) << Commands;
    return RunCommand(Build, "--cpus 1 " + Arguments + " --gdb-script '" + File.string() + "'", Script);
  }
};

// A batch gdb session through ./run --gdb-script, first stopped at CorvaleEntryPoint (--gdb-stop) with the
// module's symbols where the harness loaded it: stops on DebugPrint's first line during the entry, shows the format,
// unwinds from the module into the harness that dispatched it (from DebugPrint, and from the port write of
// its message, through the serial sinks), goes up from the engine to DebugPrint's frame and lists its
// locals, and lets the boot finish: gdb ends with it, without an error, and the verdict follows.
TEST_F(RunGdb, AScriptStopsInDebugPrintDuringTheEntryAndSeesItsFormatAndCallers) {
  const int DebugPrintLine = LineHolding("Library/BaseDebugLibSerialPort/DebugLib.cpp", "ASSERT(Format != ((void *) 0));");
  const int EntryCallLine = LineHolding("Ppi/Corvale/Corvale.cpp", "DebugPrint(DEBUG_INFO, \"[CORVALE] %a ENTRY\\n\"");
  ASSERT_GT(DebugPrintLine, 0);
  ASSERT_GT(EntryCallLine, 0);
  const RUN_OUTPUT Output = RunScript("DebugPrint", "--gdb-stop CorvaleEntryPoint", Lines({
      "break DebugLib.cpp:" + std::to_string(DebugPrintLine),
      "continue",
      "print Format",
      "backtrace",
      "delete",
      "break FormatToBuffer",
      "continue",
      "print/x (unsigned int) Buffer",
      "up",
      "info locals",
      "delete",
      "break PlatformIoWrite8",
      "continue",
      "backtrace",
      "delete",
      "continue",
  }));
  const std::string &Text = Output.Text;
  EXPECT_NE(Text.find("\nTemporary breakpoint 1, CorvaleEntryPoint ("), std::string::npos) << Text;
  const std::string Line = std::to_string(DebugPrintLine);
  EXPECT_TRUE(std::regex_search(Text, std::regex("\nBreakpoint 2, DebugPrint \\(ErrorLevel=64, Format=0x[0-9a-f]+( <[^>\\n]*>)? "
                                                 "\"\\[CORVALE\\] %a ENTRY\\\\n\"\\) at [^\n]*/DebugLib.cpp:" + Line +
                                                 "\n")))
      << Text;
  EXPECT_TRUE(std::regex_search(Text, std::regex("\n\\$1 = \\(const CHAR8 \\*\\) 0x[0-9a-f]+( <[^>\\n]*>)? "
                                                 "\"\\[CORVALE\\] %a ENTRY\\\\n\"\n")))
      << Text;
  // The backtrace: DebugPrint, the module's entry that called it, the harness's dispatch that called that.
  EXPECT_TRUE(std::regex_search(Text, std::regex("\n#0  DebugPrint \\([^\n]*\\) at [^\n]*/DebugLib.cpp:" + Line +
                                                 "\n#1  0x[0-9a-f]+ in CorvaleEntryPoint \\([^\n]*\\) at [^\n]*/Corvale.cpp:" +
                                                 std::to_string(EntryCallLine) +
                                                 "\n#2  0x[0-9a-f]+ in PeiFoundationDispatch \\(")))
      << Text;
  // The engine's call from DebugPrint's message writer, one frame up: the writer at the line of that call,
  // and its locals. (Its stack slots read there as gdb reads a frameless frame after a push: see README,
  // "Debugging the module".)
  EXPECT_TRUE(std::regex_search(Text, std::regex("\n\\$2 = 0x[0-9a-f]+\n#1  0x[0-9a-f]+ in (\\(anonymous namespace\\)::)?WriteMessage \\([^\n]*\\) at "
                                                 "[^\n]*/DebugLib.cpp:[0-9]+\n[0-9]+\t  FormatToBuffer\\(")))
      << Text;
  EXPECT_NE(Text.find("\nBuffer = "), std::string::npos) << Text;
  // From the port write of that message's output, through the serial sinks, back to the dispatch.
  const size_t Write = Text.find("\n#0  PlatformIoWrite8 (");
  ASSERT_NE(Write, std::string::npos) << Text;
  const size_t Dispatch = Text.find(" in PeiFoundationDispatch (", Write);
  ASSERT_NE(Dispatch, std::string::npos) << Text;
  const std::string Unwound = Text.substr(Write, Dispatch - Write);
  EXPECT_NE(Unwound.find(" in DebugPrint ("), std::string::npos) << Unwound;
  EXPECT_NE(Unwound.find(" in CorvaleEntryPoint ("), std::string::npos) << Unwound;
  EXPECT_EQ(Unwound.find(" in ?? ("), std::string::npos) << Unwound;
  // The script let the boot go on to its end: gdb ended with it, and the harness's verdict follows.
  EXPECT_NE(Text.find("\nThe harness ends the boot (every check passed): gdb leaves QEMU to end it and ends too.\n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("Remote connection closed"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Error in sourced command file"), std::string::npos) << Text;
  EXPECT_EQ(Output.Status, 0) << Text;
  EXPECT_NE(Text.find("Every check passed."), std::string::npos) << Text;
}


// The first stop is ModuleEntryPoint, where the PEI Foundation enters the image, before the constructor list
// runs: a breakpoint on the static pointer table's constructor set there is hit, inside the entry point.
TEST_F(RunGdb, TheFirstStopIsTheImageEntryPointBeforeTheConstructors) {
  const RUN_OUTPUT Output = RunScript("Constructor", "", Lines({
      "break SysHostPointerLibConstructor",
      "continue",
      "backtrace",
      "delete",
      "continue",
  }));
  const std::string &Text = Output.Text;
  const size_t First = Text.find("\nTemporary breakpoint 1, ModuleEntryPoint (");
  ASSERT_NE(First, std::string::npos) << Text;
  const size_t Constructor = Text.find("\nBreakpoint 2, SysHostPointerLibConstructor (", First);
  ASSERT_NE(Constructor, std::string::npos) << Text;
  EXPECT_TRUE(std::regex_search(Text.substr(Constructor), std::regex("\n#0  SysHostPointerLibConstructor \\([^\n]*\n"
                                                                     "#1  0x[0-9a-f]+ in ModuleEntryPoint \\(")))
      << Text;
  EXPECT_EQ(Output.Status, 0) << Text;
  EXPECT_NE(Text.find("Every check passed."), std::string::npos) << Text;
}

// A script that ends with the boot stopped ends the boot: no verdict, and ./run says why. gdb says so on a
// line of its own before it kills QEMU, so before QEMU's last words, which come whole.
TEST_F(RunGdb, AScriptThatLeavesTheBootStoppedEndsIt) {
  const RUN_OUTPUT Output = RunScript("LeftStopped", "", Lines({"print 6 * 7"}));
  const std::string &Text = Output.Text;
  EXPECT_NE(Text.find("\n$1 = 42\n"), std::string::npos) << Text;
  const size_t Ends = Text.find("\ngdb ends the boot, without a verdict: the gdb script ended with the boot stopped.\n");
  EXPECT_NE(Ends, std::string::npos) << Text;
  const size_t Terminated = Text.find("\nqemu-system-i386: QEMU: Terminated via GDBstub\n");
  EXPECT_NE(Terminated, std::string::npos) << Text;
  EXPECT_LT(Ends, Terminated) << Text;
  EXPECT_NE(Text.find("\nNo verdict: gdb ended the boot (the gdb script ended with the boot stopped).\n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("RESULT: "), std::string::npos) << Text;
  EXPECT_EQ(Output.Status, 2) << Text;
}

// A first stop that is no function of the module or the harness (a name that does not exist, a variable)
// would never stop: ./run refuses it once the build is made, before anything boots.
TEST_F(RunGdb, AFirstStopThatIsNoFunctionIsRefusedBeforeTheBoot) {
  for (const char *Name : {"NoSuchFunction", "mAdapterPpi"}) {
    SCOPED_TRACE(Name);
    const std::filesystem::path Build = RunFolder("Gdb");
    std::filesystem::create_directories(Build);
    const RUN_OUTPUT Output = RunCommand(Build, std::string("--cpus 1 --gdb-stop ") + Name);
    const std::string &Text = Output.Text;
    EXPECT_EQ(Output.Status, 2) << Text;
    EXPECT_NE(Text.find("./run: --gdb-stop takes a function of the module ("), std::string::npos) << Text;
    EXPECT_NE(Text.find("neither has \"" + std::string(Name) + "\"\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("QEMU waits for a debugger"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("===== "), std::string::npos) << Text;
  }
}

// The user's own gdb commands (--gdb-init, twice, in order) run before the session connects and after its
// settings: a setting of theirs wins over the session's (width 0), a command they define is there for the
// script, and a later file sees what an earlier one did.
TEST_F(RunGdb, TheUsersOwnCommandsComeBeforeTheSessionAndWin) {
  const std::filesystem::path Build = RunFolder("Gdb");
  std::filesystem::create_directories(Build);
  const std::filesystem::path First = Build / "first-init.gdb";
  const std::filesystem::path Second = Build / "second-init.gdb";
  std::ofstream(First) << Lines({"set width 77", "set $mark = 6", "define shout", "  echo mine\\n", "end"});
  std::ofstream(Second) << Lines({"set $mark = $mark * 7"});
  const RUN_OUTPUT Output = RunScript("Init", "--gdb-init '" + First.string() + "' --gdb-init '" + Second.string() + "'",
                                      Lines({"show width", "print $mark", "shout", "delete", "continue"}));
  const std::string &Text = Output.Text;
  EXPECT_NE(Text.find("\nNumber of characters gdb thinks are in a line is 77.\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\n$1 = 42\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nmine\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nTemporary breakpoint 1, ModuleEntryPoint ("), std::string::npos) << Text;
  EXPECT_EQ(Output.Status, 0) << Text;
  EXPECT_NE(Text.find("Every check passed."), std::string::npos) << Text;
}

// Interactively (gdb reading its commands from a pipe that stays open): a continue to the end of the boot
// ends gdb with it and shows the verdict at once; quit ends the boot without one.
TEST_F(RunGdb, AnInteractiveSessionEndsWithTheBootOrWithQuit) {
  const std::filesystem::path Build = RunFolder("Gdb");
  std::filesystem::create_directories(Build);
  const RUN_OUTPUT Continued = RunCommand(Build, "--cpus 1 --gdb", CORVALE_RUN_SCRIPT,
                                          "printf \"continue\\n\"; exec sleep 120");
  EXPECT_NE(Continued.Text.find("\nThe harness ends the boot (every check passed): gdb leaves QEMU to end it and "
                                "ends too.\n"),
            std::string::npos)
      << Continued.Text;
  EXPECT_EQ(Continued.Status, 0) << Continued.Text;
  EXPECT_NE(Continued.Text.find("Every check passed."), std::string::npos) << Continued.Text;

  const RUN_OUTPUT Quit = RunCommand(Build, "--cpus 1 --gdb", CORVALE_RUN_SCRIPT,
                                     "printf \"quit\\n\"; exec sleep 120");
  EXPECT_NE(Quit.Text.find("gdb ends the boot, without a verdict: gdb was told to quit.\n"), std::string::npos) << Quit.Text;
  EXPECT_NE(Quit.Text.find("\nNo verdict: gdb ended the boot (gdb was told to quit).\n"), std::string::npos) << Quit.Text;
  EXPECT_EQ(Quit.Text.find("RESULT: "), std::string::npos) << Quit.Text;
  EXPECT_EQ(Quit.Status, 2) << Quit.Text;
}

// A module that faults in its entry (an invalid opcode planted in a copy of the repository): under ./run
// the fault's report points at files that are still there; under gdb the session stops at the fault with
// the faulting frame selected, unwinds from the harness's exception handler through the module's frames into
// the dispatch, and a continue lets the harness report the fault and end the boot.
TEST_F(RunGdb, AFaultStopsTheSessionWithTheModulesFrames) {
  const std::string Find = "  mPeiServices = PeiServices;\n";
  const std::filesystem::path Script = PlantedTree("Fault", "Ppi/Corvale/Corvale.cpp", Find, Find + "  __builtin_trap();\n");
  ASSERT_FALSE(Script.empty()) << "Corvale.cpp no longer holds: " << Find;
  const int TrapLine = LineHolding("Ppi/Corvale/Corvale.cpp", "  mPeiServices = PeiServices;") + 1;
  ASSERT_GT(TrapLine, 1);

  const std::filesystem::path Build = RunFolder("FaultBuild");
  const RUN_OUTPUT Plain = RunCommand(Build, "--cpus 1", Script.string());
  EXPECT_EQ(Plain.Status, 2) << Plain.Text;
  std::smatch Pointed;
  ASSERT_TRUE(std::regex_search(Plain.Text, Pointed, std::regex("the processor faulted \\(see ([^)\n]+)\\)"))) << Plain.Text;
  std::ifstream Report(Pointed[1].str());
  std::string First;
  std::getline(Report, First);
  EXPECT_EQ(First, "Corvale boot harness") << Pointed[1].str() << " is the report it points at";
  EXPECT_NE(Plain.Text.find("\nThe boot's files are kept in "), std::string::npos) << Plain.Text;
  // The last line but one says what ended the boot: the fault, as the harness reported it.
  EXPECT_TRUE(std::regex_search(Plain.Text, std::regex("\nNo verdict: the processor faulted \\(see [^)\n]+\\): vector 6, "
                                                       "invalid opcode \\(#UD\\), [^\n]*\\.\nThe boot's files are kept in ")))
      << Plain.Text;

  const RUN_OUTPUT Output = RunScript("Fault", "", Lines({"continue", "backtrace", "info locals", "continue"}),
                                      Script.string());
  const std::string &Text = Output.Text;
  const size_t Stop = Text.find("\nThe processor faulted: vector 6, invalid opcode (#UD), error code 0x0, at 0x");
  ASSERT_NE(Stop, std::string::npos) << Text;
  const std::string After = Text.substr(Stop);
  const std::string Place = "CorvaleEntryPoint \\([^\n]*\\) at [^\n]*/Corvale.cpp:" + std::to_string(TrapLine) + "\n";
  // The selected frame, where the fault happened, then the backtrace.
  EXPECT_TRUE(std::regex_search(After, std::regex("\\.\n#2  " + Place + std::to_string(TrapLine) + "\t  __builtin_trap\\(\\);\n")))
      << Text;
  EXPECT_TRUE(std::regex_search(After, std::regex("\n#0  HarnessException \\([^\n]*\n#1  <signal handler called>\n#2  " + Place +
                                                  "#3  0x[0-9a-f]+ in PeiFoundationDispatch \\(")))
      << Text;
  EXPECT_NE(Text.find("\nThe harness ends the boot (after a fault, without a verdict): gdb leaves QEMU to end it and ends too.\n"),
            std::string::npos)
      << Text;
  EXPECT_NE(Section(Text, "Harness").find("\nEXCEPTION: vector 6, invalid opcode (#UD),"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Remote connection closed"), std::string::npos) << Text;
  EXPECT_EQ(Output.Status, 2) << Text;
}

// ./run --volume with another PEIM and --peim-debug: gdb adds that PEIM's debug file where the harness loads
// it, so a breakpoint on a function of both (the PEIM is a copy of the module's TE, named Waiter) stops in
// each image, and gdb names the place in the copy.
TEST_F(RunGdb, APeimsDebugFileIsAddedWhereTheHarnessLoadsIt) {
  const std::string Waiter =
      PeimFile("Waiter", "6D1E5F0A-3B47-4C1D-9E22-7A0B5C3D8E41", "PUSH 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C END");
  ASSERT_FALSE(Waiter.empty());
  const std::string Volume = WriteImageFile("WaiterVolume.fv", "");
  ASSERT_EQ(std::system(("'" CORVALE_FFS_BUILD "' volume --size 0x10000 -o '" + Volume + "' '" + Waiter +
                         "' '" CORVALE_FFS "'").c_str()),
            0);
  const RUN_OUTPUT Output = RunScript(
      "PeimDebug", "--volume '" + Volume + "' --peim-debug Waiter=" CORVALE_DEBUG_FILE,
      Lines({"break CorvaleEntryPoint", "continue", "continue", "info symbol $pc", "delete", "continue"}));
  const std::string &Text = Output.Text;
  EXPECT_EQ(Output.Status, 0) << Text;
  std::smatch Loaded;
  ASSERT_TRUE(std::regex_search(Text, Loaded, std::regex("\nThe harness loaded Waiter with its image base at "
                                                         "0x([0-9a-f]{8}): add-symbol-file [^\n]*/Corvale.debug -o ")))
      << Text;
  // The second stop is in the copy: gdb names its function from the debug file added for it.
  const size_t Second = Text.find("\nBreakpoint 2.2, CorvaleEntryPoint (");
  ASSERT_NE(Second, std::string::npos) << Text;
  EXPECT_NE(Text.find("CorvaleEntryPoint(void*, EFI_PEI_SERVICES const**) + ", Second), std::string::npos) << Text;
}

// Run in place, the module is loaded twice: in flash, and again where the PEI Foundation shadows it into
// permanent memory. gdb adds the module's debug file at both bases, so a breakpoint on _ProgramPrmrr, which
// consumers reach only in the shadowed copy, stops there, with the copy's adapter PPI named.
TEST_F(RunGdb, TheShadowedCopyOfTheModuleGetsItsSymbolsToo) {
  const RUN_OUTPUT Output = RunScript("Shadowed", "--foundation in-place",
                                      Lines({"break _ProgramPrmrr", "continue", "delete", "continue"}));
  const std::string &Text = Output.Text;
  EXPECT_EQ(Output.Status, 0) << Text;
  const std::regex Loaded("\nThe harness loaded Corvale with its image base at 0x([0-9a-f]{8}): add-symbol-file ");
  std::vector<unsigned long> Bases;
  for (std::sregex_iterator Line(Text.begin(), Text.end(), Loaded), End; Line != End; ++Line) {
    Bases.push_back(std::stoul((*Line)[1].str(), nullptr, 16));
  }
  ASSERT_EQ(Bases.size(), 2u) << Text;
  std::smatch Stop;
  ASSERT_TRUE(std::regex_search(Text, Stop, std::regex("\nBreakpoint 2\\.[12], _ProgramPrmrr \\(This=0x([0-9a-f]+) "
                                                       "<mAdapterPpi>\\)")))
      << Text;
  const unsigned long This = std::stoul(Stop[1].str(), nullptr, 16);
  EXPECT_GE(This, Bases[1]) << Text;
  EXPECT_LT(This, Bases[1] + 0x4000) << Text;
}

// A gdb port that something else listens on: QEMU cannot take it, and the last line says so.
TEST_F(RunGdb, ATakenGdbPortEndsTheBootSayingSo) {
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Listener, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof(Address);
  ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)), 0);
  ASSERT_EQ(listen(Listener, 4), 0);
  ASSERT_EQ(getsockname(Listener, reinterpret_cast<sockaddr *>(&Address), &Length), 0);
  const std::string Port = std::to_string(ntohs(Address.sin_port));
  const RUN_OUTPUT Output = RunScript("TakenPort", "--gdb-port " + Port, Lines({"continue"}));
  close(Listener);
  EXPECT_EQ(Output.Status, 2) << Output.Text;
  EXPECT_NE(Output.Text.find("\nNo verdict: the gdb port 127.0.0.1:" + Port +
                             " is taken: QEMU's gdb stub could not listen there.\n"),
            std::string::npos)
      << Output.Text;
}

}  // namespace
