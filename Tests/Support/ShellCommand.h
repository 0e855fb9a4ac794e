// A shell command run from a test: what it wrote on standard output and how it ended.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct SHELL_OUTPUT {
  int Status = -1;   // the exit status; -1 when the command could not be started or ended by a signal
  std::string Text;  // standard output (add 2>&1 to the command for standard error too)
};

// Runs Command with /bin/sh and waits for its end.
inline SHELL_OUTPUT RunShell(const std::string &Command) {
  SHELL_OUTPUT Output;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return Output;
  }
  char Chunk[4096];
  size_t Length;
  while ((Length = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0) {
    Output.Text.append(Chunk, Length);
  }
  const int Status = pclose(Pipe);
  Output.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Output;
}

// Text as one word for the shell, whatever it holds.
inline std::string SingleQuoted(const std::string &Text) {
  std::string Quoted = "'";
  for (char Character : Text) {
    Quoted += Character == '\'' ? std::string("'\\''") : std::string(1, Character);
  }
  return Quoted + "'";
}
