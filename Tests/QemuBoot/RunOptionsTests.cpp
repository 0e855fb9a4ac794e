// ./run's command line: an option it cannot use ends the run without a verdict, before anything is
// installed or built, and says what is wrong and what is accepted.
#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// What Command wrote on standard error, and its exit status.
SHELL_OUTPUT ErrorsOf(const std::string &Command) { return RunShell(Command + " 2>&1 >/dev/null"); }

struct BAD_COMMAND_LINE {
  const char *What;
  const char *Arguments;
  std::string Said;  // what ./run's message says
};

// What --foundation takes, as its refusal says it.
const std::string Behaviours =
    "--foundation takes shadowed or in-place, then moving, then no-shadow or shadow-fails, each if wanted, "
    "joined by commas (like in-place,moving,no-shadow), ";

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
      {"gdb commands of one's own without their file", "--gdb-init", "--gdb-init needs a file of gdb commands"},
      {"gdb commands of one's own that cannot be read", "--gdb-init no-such-folder/init.gdb",
       "cannot read the gdb commands"},
      {"a first gdb stop that is no function's name", "--gdb-stop 'a b'", "--gdb-stop takes the name of a function"},
      {"more processors than QEMU starts without x2APIC", "--cpus 256",
       "--cpus takes a number of processors from 1 to 255, not \"256\""},
      {"no processor", "--cpus 0", "--cpus takes a number of processors from 1 to 255, not \"0\""},
      {"a processor count that is no number", "--cpus abc", "--cpus takes a number of processors from 1 to 255, not \"abc\""},
      {"a machine without its name", "--machine", "--machine needs pc or q35"},
      {"a machine the harness is not booted on", "--machine isapc", "--machine takes pc or q35, not \"isapc\""},
      {"a debug configuration that is no byte", "--debug-config xyz",
       "--debug-config takes a byte in hexadecimal, 0x00 to 0xFF (like 0x0E), or none, not \"xyz\""},
      {"a debug configuration above a byte", "--debug-config 0x100", "--debug-config takes a byte in hexadecimal"},
      {"an assertion halt that is no byte", "--halt-config foo",
       "--halt-config takes a byte in hexadecimal, 0x00 to 0xFF (like 0x40), or none, not \"foo\""},
      {"a time limit that is no number", "--timeout abc",
       "--timeout takes a whole number of seconds from 1 to 86400, not \"abc\""},
      {"no time at all", "--timeout 0", "--timeout takes a whole number of seconds from 1 to 86400, not \"0\""},
      {"a volume without its file", "--volume", "--volume needs a firmware volume file"},
      {"a PEIM's debug file without its name", "--peim-debug Waiter",
       "--peim-debug takes NAME=DEBUG_FILE, NAME a PEIM's user-interface name, not \"Waiter\""},
      {"a PEIM's debug file that cannot be read", "--peim-debug Waiter=no-such-folder/Waiter.debug",
       "--peim-debug cannot read the debug file "},
      {"a broken MP services PPI that is never installed", "--mp-never --mp-fails",
       "--mp-fails needs an MP services PPI to break: not with --mp-never"},
      {"a volume that cannot be read", "--volume no-such-folder/volume.fv",
       "--volume takes a firmware volume file (FfsBuild volume), not \""},
      {"a foundation behaviour without its name", "--foundation", "--foundation needs PEI Foundation behaviours"},
      {"a foundation behaviour the harness does not play", "--foundation relocating",
       Behaviours + "not \"relocating\""},
      {"both ways of loading the image", "--foundation shadowed,in-place",
       Behaviours + "not \"shadowed,in-place\""},
      {"a behaviour named twice", "--foundation in-place,moving,moving",
       Behaviours + "not \"in-place,moving,moving\""},
      {"behaviours out of their order", "--foundation moving,in-place",
       Behaviours + "not \"moving,in-place\""},
      {"two ways of not shadowing", "--foundation in-place,no-shadow,shadow-fails",
       Behaviours + "not \"in-place,no-shadow,shadow-fails\""},
      {"an empty behaviour", "--foundation in-place,",
       Behaviours + "not \"in-place,\""},
      {"a dispatch without its time", "--dispatch", "--dispatch needs before-memory or after-memory"},
      {"a dispatch at a time the harness does not play", "--dispatch never",
       "--dispatch takes before-memory or after-memory, not \"never\""},
  };
  const std::filesystem::path Build = std::filesystem::path(CORVALE_RUN_OUTPUT) / "NeverBuilt";
  for (const BAD_COMMAND_LINE &Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::filesystem::remove_all(Build);
    const std::string Command = "CORVALE_BUILD_DIR='" + Build.string() + "' '" CORVALE_RUN_SCRIPT "' " +
                                Case.Arguments;
    const SHELL_OUTPUT Said = ErrorsOf(Command);
    EXPECT_EQ(Said.Status, 2) << "2 is no verdict; 1 would say that a check failed";
    EXPECT_NE(Said.Text.find(std::string("./run: ") + Case.Said), std::string::npos) << Said.Text;
    EXPECT_FALSE(std::filesystem::exists(Build));
  }
  const std::filesystem::path Short = std::filesystem::path(CORVALE_RUN_OUTPUT) / "short.fv";
  std::ofstream(Short) << "_FVH\n";
  const SHELL_OUTPUT Said = ErrorsOf("CORVALE_BUILD_DIR='" + Build.string() + "' '" CORVALE_RUN_SCRIPT "' --volume '" +
                             Short.string() + "'");
  EXPECT_EQ(Said.Status, 2);
  EXPECT_NE(Said.Text.find("./run: --volume takes a firmware volume of 8 bytes to 4 MiB, a multiple of 8, not \"" +
                           Short.string() + "\" of 5 bytes"),
            std::string::npos)
      << Said.Text;
  EXPECT_FALSE(std::filesystem::exists(Build));
}

// The boot script, run by hand, refuses the values that ./run refuses, in the same words, and a usage
// error of its own is no verdict either (exit 2), before QEMU is started.
TEST(RunOptions, TheBootScriptRefusesWhatRunRefusesInTheSameWords) {
  const std::filesystem::path Out = std::filesystem::path(CORVALE_RUN_OUTPUT) / "BootScriptRefusals";
  std::filesystem::remove_all(Out);
  std::filesystem::create_directories(Out);
  const std::string Flash = (Out / "flash.bin").string();
  std::ofstream(Flash).put(0);
  const std::string Boot = "'" CORVALE_BOOT_SCRIPT "' --flash '" + Flash + "' --out '" + (Out / "boot").string() +
                           "' --ports '" + (Out / "ports").string() + "' ";
  const struct {
    const char *RunArguments;
    const char *BootArguments;
  } Values[] = {
      {"--cpus 256", "--cpus 256"},
      {"--cpus 0", "--cpus 0"},
      {"--machine isapc", "--machine isapc"},
      {"--debug-config 0x100", "--debug-config 0x100"},
      {"--debug-config 0E", "--debug-config 0E"},
      {"--halt-config foo", "--halt-config foo"},
      {"--foundation relocating", "--foundation relocating"},
      {"--foundation moving,in-place", "--foundation moving,in-place"},
      {"--dispatch never", "--dispatch never"},
      {"--timeout 0", "--timeout 0"},
      {"--gdb-port 65536", "--gdb-port 65536"},
  };
  for (const auto &Value : Values) {
    SCOPED_TRACE(Value.RunArguments);
    const SHELL_OUTPUT ByRun = ErrorsOf("CORVALE_BUILD_DIR='" + (Out / "NeverBuilt").string() + "' '" CORVALE_RUN_SCRIPT "' " +
                           Value.RunArguments);
    const SHELL_OUTPUT ByBoot = ErrorsOf(Boot + Value.BootArguments);
    EXPECT_EQ(ByBoot.Status, 2) << ByBoot.Text;
    const std::string Reason = ByRun.Text.substr(0, ByRun.Text.find('\n'));
    ASSERT_EQ(Reason.rfind("./run: ", 0), 0u) << ByRun.Text;
    EXPECT_EQ(ByBoot.Text.substr(0, ByBoot.Text.find('\n')), "BootQemu.sh: " + Reason.substr(7)) << ByBoot.Text;
  }
  const struct {
    const char *Arguments;
    const char *Said;
  } UsageErrors[] = {
      {"--flash", "BootQemu.sh: --flash needs a value"},
      {"--timeout 5 --out", "BootQemu.sh: --out needs a value"},
      {"--mp", "BootQemu.sh: --mp needs a value"},
      {"--mp sometimes", "BootQemu.sh: --mp takes early, late or never, not \"sometimes\""},
      {"--processors 4", "BootQemu.sh: unknown argument --processors"},
      {"--cpu-model 'pentium 3'", "BootQemu.sh: --cpu-model takes the name of one of QEMU's processor models, like "
                                  "pentium3, not \"pentium 3\""},
  };
  for (const auto &Error : UsageErrors) {
    SCOPED_TRACE(Error.Arguments);
    const SHELL_OUTPUT Said = ErrorsOf(Boot + Error.Arguments);
    EXPECT_EQ(Said.Status, 2) << Said.Text;
    EXPECT_EQ(Said.Text.rfind(Error.Said, 0), 0u) << Said.Text;
  }
  const SHELL_OUTPUT NoPorts = ErrorsOf("'" CORVALE_BOOT_SCRIPT "' --flash '" + Flash + "' --out '" + (Out / "boot").string() + "'");
  EXPECT_EQ(NoPorts.Status, 2) << NoPorts.Text;
  EXPECT_EQ(NoPorts.Text.rfind("BootQemu.sh: --ports is needed", 0), 0u) << NoPorts.Text;
  EXPECT_FALSE(std::filesystem::exists(Out / "boot")) << "nothing is written for a usage error";
}

}  // namespace
