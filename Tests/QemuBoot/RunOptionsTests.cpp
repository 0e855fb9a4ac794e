// ./run's command line: an option it cannot use ends the run without a verdict, before anything is
// installed or built, and says what is wrong and what is accepted.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct BAD_COMMAND_LINE {
  const char *What;
  const char *Arguments;
  const char *Said;  // what ./run's message says
};

TEST(RunOptions, AnOptionThatCannotBeUsedGivesNoVerdictAndBuildsNothing) {
  const BAD_COMMAND_LINE Cases[] = {
      {"processors without a number", "--cpus", "--cpus needs a number"},
      {"debug configuration without a byte", "--debug-config", "--debug-config needs a byte or none"},
      {"assertion halt without a byte", "--halt-config", "--halt-config needs a byte or none"},
      {"time limit without seconds", "--mp-late --timeout", "--timeout needs seconds"},
      {"an empty processor count", "--cpus ''", "--cpus needs a number"},
      {"an unknown option", "--processors 4", "unknown option --processors"},
      {"a gdb port without its number", "--gdb-port", "--gdb-port needs a TCP port"},
      {"gdb port 0", "--gdb-port 0", "--gdb-port takes a TCP port, 1 to 65535, not \"0\""},
      {"a gdb port above 65535", "--gdb-port 65536", "--gdb-port takes a TCP port, 1 to 65535, not \"65536\""},
      {"a gdb port that is no number", "--gdb-port 12ab", "--gdb-port takes a TCP port, 1 to 65535, not \"12ab\""},
      {"a gdb script without its file", "--gdb-script", "--gdb-script needs a file of gdb commands"},
      {"a gdb script that cannot be read", "--gdb-script no-such-folder/commands.gdb", "cannot read the gdb script"},
      {"a first gdb stop that is no function's name", "--gdb-stop 'a b'", "--gdb-stop takes the name of a function"},
      {"more processors than the harness has stacks for", "--cpus 17",
       "--cpus takes a number of processors from 1 to 16, not \"17\""},
      {"no processor", "--cpus 0", "--cpus takes a number of processors from 1 to 16, not \"0\""},
      {"a processor count that is no number", "--cpus abc", "--cpus takes a number of processors from 1 to 16, not \"abc\""},
      {"a debug configuration that is no byte", "--debug-config xyz",
       "--debug-config takes a byte in hexadecimal, 0x00 to 0xFF (like 0x0E), or none, not \"xyz\""},
      {"a debug configuration above a byte", "--debug-config 0x100", "--debug-config takes a byte in hexadecimal"},
      {"an assertion halt that is no byte", "--halt-config foo",
       "--halt-config takes a byte in hexadecimal, 0x00 to 0xFF (like 0x40), or none, not \"foo\""},
      {"a time limit that is no number", "--timeout abc",
       "--timeout takes a whole number of seconds from 1 to 86400, not \"abc\""},
      {"no time at all", "--timeout 0", "--timeout takes a whole number of seconds from 1 to 86400, not \"0\""},
      {"a foundation behaviour without its name", "--foundation",
       "--foundation needs shadowed, in-place, moving or in-place,moving"},
      {"a foundation behaviour the harness does not play", "--foundation relocating",
       "--foundation takes shadowed, in-place, moving or in-place,moving, not \"relocating\""},
  };
  const std::filesystem::path Build = std::filesystem::path(CORVALE_RUN_OUTPUT) / "NeverBuilt";
  for (const BAD_COMMAND_LINE &Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::filesystem::remove_all(Build);
    const std::string Command = "CORVALE_BUILD_DIR='" + Build.string() + "' '" CORVALE_RUN_SCRIPT "' " +
                                Case.Arguments + " 2>&1 >/dev/null";
    FILE *Pipe = popen(Command.c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Said;
    char Chunk[4096];
    size_t Length;
    while ((Length = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0) {
      Said.append(Chunk, Length);
    }
    const int Status = pclose(Pipe);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 2) << "2 is no verdict; 1 would say that a check failed";
    EXPECT_NE(Said.find(std::string("./run: ") + Case.Said), std::string::npos) << Said;
    EXPECT_FALSE(std::filesystem::exists(Build));
  }
}

}  // namespace
