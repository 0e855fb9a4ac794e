#include "TerminalSession.h"

#include "ShellCommand.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

TERMINAL_SESSION::TERMINAL_SESSION(const std::string &Command) {
  static std::atomic<int> Count{0};
  Server = "corvale-test-" + std::to_string(getpid()) + "-" + std::to_string(Count++);
  // What the command printed stays on the screen after it ended.
  Tmux("start-server \\; set-option -g history-limit 100000 \\; set-option -g remain-on-exit on \\; "
       "new-session -d -x 200 -y 50 " + SingleQuoted("bash -c " + SingleQuoted(Command)));
  Socket = Tmux("display-message -p '#{socket_path}'");
  while (!Socket.empty() && Socket.back() == '\n') {
    Socket.pop_back();
  }
}

TERMINAL_SESSION::~TERMINAL_SESSION() {
  Tmux("kill-server");
  // The server leaves its socket behind.
  std::error_code Ignored;
  if (!Socket.empty()) {
    std::filesystem::remove(Socket, Ignored);
  }
}

void TERMINAL_SESSION::Type(const std::string &Line) { Tmux("send-keys -l " + SingleQuoted(Line) + " \\; send-keys Enter"); }

void TERMINAL_SESSION::Press(const std::string &Key) { Tmux("send-keys " + Key); }

std::string TERMINAL_SESSION::Shown() const { return Tmux("capture-pane -p -J -S -"); }

bool TERMINAL_SESSION::WaitFor(const std::string &Text, size_t From, std::chrono::seconds Limit) const {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < End) {
    const std::string Screen = Shown();
    if (Screen.size() > From && Screen.find(Text, From) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

std::string TERMINAL_SESSION::Tmux(const std::string &Arguments) const {
  return RunShell("tmux -L " + Server + " " + Arguments + " 2>&1").Text;
}
