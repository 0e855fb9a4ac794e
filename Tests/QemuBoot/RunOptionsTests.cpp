// ./run's command line: an option it cannot use ends the run without a verdict, before anything is
// installed or built.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs the script once per table row through the shell, with its build folder pointed at a path
// deleted just before. A row passes when the script exits with 2 and that path still does not
// exist, so the folder's absence is the evidence that no build began. The rows share that one path
// and therefore run in turn.
struct BAD_COMMAND_LINE {
  const char *What;
  // Pasted unquoted into the command, so the shell splits it into words: '' arrives as an empty
  // argument, not as a missing one.
  const char *Arguments;
};

TEST(RunOptions, AnOptionWithoutItsValueOrAnUnknownOneGivesNoVerdictAndBuildsNothing) {
  const BAD_COMMAND_LINE Cases[] = {
      {"processors without a number", "--cpus"},
      {"debug configuration without a byte", "--debug-config"},
      {"assertion halt without a byte", "--halt-config"},
      {"time limit without seconds", "--mp-late --timeout"},
      {"an empty processor count", "--cpus ''"},
      {"an unknown option", "--processors 4"},
      {"a gdb port without its number", "--gdb-port"},
      {"gdb port 0", "--gdb-port 0"},
      {"a gdb port above 65535", "--gdb-port 65536"},
      {"a gdb port that is no number", "--gdb-port 12ab"},
      {"a gdb script without its file", "--gdb-script"},
      {"a gdb script that cannot be read", "--gdb-script no-such-folder/commands.gdb"},
  };
  const std::filesystem::path Build = std::filesystem::path(CORVALE_RUN_OUTPUT) / "NeverBuilt";
  for (const BAD_COMMAND_LINE &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // A folder left by an earlier case or run would fail the existence check even if this case
    // created nothing.
    std::filesystem::remove_all(Build);
    const std::string Command = "CORVALE_BUILD_DIR='" + Build.string() + "' '" CORVALE_RUN_SCRIPT "' " +
                                Case.Arguments + " >/dev/null 2>&1";
    const int Status = std::system(Command.c_str());
    // std::system returns a wait status, not the exit code; after death by a signal there is no
    // code to compare.
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 2) << "2 is no verdict; 1 would say that a check failed";
    EXPECT_FALSE(std::filesystem::exists(Build));
  }
}

}  // namespace
