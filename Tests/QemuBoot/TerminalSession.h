// A command run in a terminal of its own (tmux, detached), as a user runs it at a keyboard: keys typed,
// the screen read. The terminal and everything that runs in it end with the object.
#pragma once

#include <chrono>
#include <string>

class TERMINAL_SESSION {
 public:
  // Starts Command (a bash command) in a new terminal of 200 columns.
  explicit TERMINAL_SESSION(const std::string &Command);
  ~TERMINAL_SESSION();
  TERMINAL_SESSION(const TERMINAL_SESSION &) = delete;
  TERMINAL_SESSION &operator=(const TERMINAL_SESSION &) = delete;

  // Types a line and Enter.
  void Type(const std::string &Line);
  // Types a key by tmux's name for it (C-c: Ctrl-C).
  void Press(const std::string &Key);
  // Everything the terminal has shown (its history with the screen, wrapped lines joined).
  std::string Shown() const;
  // Waits until Text appears after the first From bytes of what is shown; whether it did within Limit.
  bool WaitFor(const std::string &Text, size_t From = 0, std::chrono::seconds Limit = std::chrono::seconds(60)) const;

 private:
  std::string Tmux(const std::string &Arguments) const;
  std::string Server;  // the tmux server's socket name, of this session only
  std::string Socket;  // and the socket's path
};
