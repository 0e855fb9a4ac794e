// Every script of the project that a user or CTest runs with arguments: a command line it cannot use (here,
// no arguments, or an option it does not know) ends with exit status 2 and a line saying how to call it,
// before the script does anything (the scratch folder stays empty). Status 1 is kept for a check that failed.
#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace {

struct USAGE_ERROR {
  const char *Script;     // from the repository's root
  const char *Arguments;
  const char *Said;       // what its message begins with
};

class ScriptUsage : public testing::TestWithParam<USAGE_ERROR> {};

TEST_P(ScriptUsage, ExitsTwoWithAUsageLineAndDoesNothing) {
  const USAGE_ERROR &Case = GetParam();
  // A folder of each case's own: CTest runs the cases at once.
  const std::filesystem::path Scratch = std::filesystem::path(CORVALE_SCRATCH) / "Usage" /
                                        testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(Scratch);
  std::filesystem::create_directories(Scratch);
  // Run from the scratch folder with a build folder there, so that whatever a script would write lands in it.
  const std::string Script = Case.Script;
  const std::string Interpreter = Script.ends_with(".py") ? "python3 " : Script.ends_with(".sh") ? "bash " : "";
  const std::string Command = "cd '" + Scratch.string() + "' && CORVALE_BUILD_DIR='" + (Scratch / "build").string() +
                              "' " + Interpreter + "'" CORVALE_SOURCE_DIR "/" + Script + "' " + Case.Arguments +
                              " </dev/null 2>&1 >/dev/null";
  const SHELL_OUTPUT Errors = RunShell(Command);
  EXPECT_EQ(Errors.Status, 2) << Errors.Text;
  EXPECT_EQ(Errors.Text.rfind(Case.Said, 0), 0u) << Errors.Text;
  EXPECT_TRUE(std::filesystem::is_empty(Scratch)) << "nothing is written for a usage error";
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptUsage,
    testing::Values(USAGE_ERROR{"run", "--frobnicate", "./run: unknown option --frobnicate"},
                    USAGE_ERROR{"test", "--frobnicate", "usage: ./test"},
                    USAGE_ERROR{"Harness/BootQemu.sh", "", "BootQemu.sh: --flash is needed"},
                    USAGE_ERROR{"Harness/BootQemu.sh", "--flash", "BootQemu.sh: --flash needs a value"},
                    USAGE_ERROR{"Harness/GdbSession.sh", "", "usage: GdbSession.sh"},
                    USAGE_ERROR{"Harness/GdbSession.sh", "--frobnicate", "GdbSession.sh: unknown argument --frobnicate"},
                    USAGE_ERROR{"Harness/VolumeFlash.sh", "", "usage: VolumeFlash.sh"},
                    USAGE_ERROR{"Harness/SymboliseFault.sh", "", "usage: SymboliseFault.sh"},
                    USAGE_ERROR{"Tools/TryOnFreshDebian.sh", "--frobnicate", "TryOnFreshDebian.sh: unknown option --frobnicate"},
                    USAGE_ERROR{"Fuzz/FuzzLong.sh", "", "usage: FuzzLong.sh"},
                    USAGE_ERROR{"Fuzz/RunFuzzTarget.sh", "", "usage: RunFuzzTarget.sh"},
                    USAGE_ERROR{"ImageChecks/CheckCatchesFault.sh", "", "usage: CheckCatchesFault.sh"},
                    USAGE_ERROR{"ImageChecks/CheckDebugFileOffsetRefuses.sh", "", "usage: CheckDebugFileOffsetRefuses.sh"},
                    USAGE_ERROR{"ImageChecks/CheckPe32.sh", "", "usage: CheckPe32.sh"},
                    USAGE_ERROR{"ImageChecks/CheckReproducibleBuild.sh", "", "usage: CheckReproducibleBuild.sh"},
                    USAGE_ERROR{"ImageChecks/CheckSevenZipListing.sh", "", "usage: CheckSevenZipListing.sh"},
                    USAGE_ERROR{"ImageChecks/CheckTeHeader.sh", "", "usage: CheckTeHeader.sh"},
                    USAGE_ERROR{"ImageChecks/CheckVolumeInFlash.sh", "", "usage: CheckVolumeInFlash.sh"},
                    USAGE_ERROR{"ImageChecks/CheckVolumeListing.sh", "", "usage: CheckVolumeListing.sh"},
                    USAGE_ERROR{"ImageChecks/CheckInPlaceFlash.py", "", "usage: CheckInPlaceFlash.py"},
                    USAGE_ERROR{"ImageChecks/CheckTestedFunctionsShip.py", "", ""},
                    USAGE_ERROR{"Tests/Packages/InstallCommandTest.sh", "", "usage: InstallCommandTest.sh"},
                    USAGE_ERROR{"Tests/SharedHeaders/CheckHeadersCompileAlone.sh", "", "usage: CheckHeadersCompileAlone.sh"},
                    // No header to check would check nothing and pass.
                    USAGE_ERROR{"Tests/SharedHeaders/CheckHeadersCompileAlone.sh", "clang Include",
                                "usage: CheckHeadersCompileAlone.sh"},
                    USAGE_ERROR{"Tests/StaticPointerTable/CheckImageMm7.sh", "", "usage: CheckImageMm7.sh"}),
    [](const testing::TestParamInfo<USAGE_ERROR> &Info) {
      std::string Name;
      for (const char *Character = Info.param.Script; *Character != '\0'; ++Character) {
        Name += std::isalnum(static_cast<unsigned char>(*Character)) ? *Character : '_';
      }
      return Name + (*Info.param.Arguments == '\0' ? "_NoArguments" : "_BadArgument");
    });

}  // namespace
