// ./run --gdb in a terminal, typed at as a user types: Ctrl-C reaches gdb, which stops the boot through
// QEMU's stub and gives its prompt back, and QEMU goes on (no signal of the terminal reaches it).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "RunSupport.h"
#include "TerminalSession.h"

namespace {

const char kRunEnded[] = "./run exited with status ";
// The first stop comes after the build of the gdb tests' folder, which the first run makes.
constexpr std::chrono::seconds kBuildAndFirstStop(400);

// ./run --cpus 1 --gdb on the build folder of the gdb tests, in a clean environment, in a terminal; the
// line after it says how it ended.
std::string GdbRunCommand() {
  const std::filesystem::path Build = RunFolder("Gdb");
  std::filesystem::create_directories(Build);
  const char *Home = std::getenv("HOME");
  return std::string("env -i HOME='") + (Home != nullptr ? Home : "/") + "' TERM=\"$TERM\" " +
         "PATH=/usr/sbin:/usr/bin:/sbin:/bin CORVALE_BUILD_DIR='" + Build.string() + "' CORVALE_JOBS=4 '" +
         CORVALE_RUN_SCRIPT "' --cpus 1 --gdb; echo \"" + kRunEnded + "$?\"";
}

// Whether something listens on 127.0.0.1:Port.
bool Listening(int Port) {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool Connected = connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) == 0;
  close(Socket);
  return Connected;
}

class RunGdbTerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v tmux >/dev/null 2>&1"), 0) << "tmux is not installed (./test installs it)";
  }

  // Waits for gdb's prompt after Text; the position after that prompt.
  static size_t PromptAfter(const TERMINAL_SESSION &Terminal, const std::string &Text, size_t From = 0,
                            std::chrono::seconds Limit = std::chrono::seconds(60)) {
    if (!Terminal.WaitFor(Text, From, Limit)) {
      ADD_FAILURE() << "never shown: " << Text;
      return std::string::npos;
    }
    const size_t At = Terminal.Shown().find(Text, From);
    if (!Terminal.WaitFor("(gdb) ", At)) {
      ADD_FAILURE() << "no gdb prompt after: " << Text;
      return std::string::npos;
    }
    return Terminal.Shown().find("(gdb) ", At) + 6;
  }
};

// Ctrl-C at gdb's prompt, with the boot stopped at the first stop: gdb says Quit, and a continue then
// finishes the boot, which passes.
TEST_F(RunGdbTerminal, CtrlCAtThePromptLeavesTheBootToFinish) {
  TERMINAL_SESSION Terminal(GdbRunCommand());
  const size_t First = PromptAfter(Terminal, "Temporary breakpoint 1, ModuleEntryPoint (", 0, kBuildAndFirstStop);
  ASSERT_NE(First, std::string::npos) << Terminal.Shown();
  Terminal.Press("C-c");
  const size_t Quit = PromptAfter(Terminal, "Quit", First);
  ASSERT_NE(Quit, std::string::npos) << Terminal.Shown();
  Terminal.Type("continue");
  ASSERT_TRUE(Terminal.WaitFor(kRunEnded, Quit)) << Terminal.Shown();
  const std::string Shown = Terminal.Shown();
  EXPECT_EQ(Shown.find("terminating on signal"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("\nThe harness ends the boot (every check passed): gdb leaves QEMU to end it and ends too.\n"),
            std::string::npos)
      << Shown;
  EXPECT_NE(Shown.find("\nEvery check passed.\n"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find(std::string(kRunEnded) + "0\n"), std::string::npos) << Shown;
}

// Ctrl-C on a boot that hangs (sent into the module's dead loop): gdb stops it where it spins and gives its
// prompt back, QEMU still there to answer; quit ends the boot without a verdict.
TEST_F(RunGdbTerminal, CtrlCStopsAHungBootWhereItSpins) {
  TERMINAL_SESSION Terminal(GdbRunCommand());
  const size_t First = PromptAfter(Terminal, "Temporary breakpoint 1, ModuleEntryPoint (", 0, kBuildAndFirstStop);
  ASSERT_NE(First, std::string::npos) << Terminal.Shown();
  Terminal.Type("jump CpuDeadLoop");
  ASSERT_TRUE(Terminal.WaitFor("Continuing at 0x", First)) << Terminal.Shown();
  Terminal.Press("C-c");
  const size_t Stopped = PromptAfter(Terminal, "Program received signal SIGINT, Interrupt.", First);
  ASSERT_NE(Stopped, std::string::npos) << Terminal.Shown();
  Terminal.Type("backtrace");
  const size_t Backtrace = PromptAfter(Terminal, "CpuDeadLoop", Stopped);
  ASSERT_NE(Backtrace, std::string::npos) << Terminal.Shown();
  Terminal.Type("quit");
  ASSERT_TRUE(Terminal.WaitFor(kRunEnded, Backtrace)) << Terminal.Shown();
  const std::string Shown = Terminal.Shown();
  EXPECT_EQ(Shown.find("terminating on signal"), std::string::npos) << Shown;
  EXPECT_EQ(Shown.find("Remote communication error"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("\ngdb ends the boot, without a verdict: gdb was told to quit.\n"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("\nNo verdict: gdb ended the boot (gdb was told to quit).\n"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find(std::string(kRunEnded) + "2\n"), std::string::npos) << Shown;
}

// The terminal closed in the middle of a session (the window shut, the ssh connection lost): gdb and
// ./run end with it, and so does QEMU, though no signal of the terminal reaches it: nothing listens on
// its gdb stub's port afterwards.
TEST_F(RunGdbTerminal, ClosingTheTerminalEndsTheBoot) {
  int Port = 0;
  {
    TERMINAL_SESSION Terminal(GdbRunCommand());
    ASSERT_NE(PromptAfter(Terminal, "Temporary breakpoint 1, ModuleEntryPoint (", 0, kBuildAndFirstStop), std::string::npos)
        << Terminal.Shown();
    std::smatch Stub;
    const std::string Shown = Terminal.Shown();
    ASSERT_TRUE(std::regex_search(Shown, Stub, std::regex("QEMU's gdb stub at 127\\.0\\.0\\.1:([0-9]+)"))) << Shown;
    Port = std::stoi(Stub[1].str());
    ASSERT_TRUE(Listening(Port)) << Shown;
  }
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Listening(Port) && std::chrono::steady_clock::now() < End) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(Listening(Port)) << "QEMU still runs, its gdb stub on port " << Port;
}

}  // namespace
