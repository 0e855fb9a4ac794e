// The tests that copy the repository (the planted-fault copies, the reproducible-build check) copy it with
// Tools/CopySources.sh, which works from a git checkout and from a plain copy of the sources alike; and a
// checkout whose build folder cannot be written is told about CORVALE_BUILD_DIR.
#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test's own folder: CTest runs them at once.
std::filesystem::path Scratch() {
  return std::filesystem::path(CORVALE_SCRATCH) / testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Standard output and standard error together.
SHELL_OUTPUT Shell(const std::string &Command) { return RunShell(Command + " 2>&1"); }

SHELL_OUTPUT CopySources(const std::filesystem::path &From, const std::filesystem::path &To) {
  return Shell("sh '" CORVALE_SOURCE_DIR "/Tools/CopySources.sh' '" + From.string() + "' '" + To.string() + "'");
}

TEST(SourceCopy, APlainCopyOfTheSourcesCopiesAsTheCheckoutDoes) {
  const std::filesystem::path Scratch = ::Scratch();
  std::filesystem::remove_all(Scratch);
  const std::filesystem::path FromGit = Scratch / "from-git";
  ASSERT_EQ(CopySources(CORVALE_SOURCE_DIR, FromGit).Status, 0);
  EXPECT_TRUE(std::filesystem::exists(FromGit / "run"));
  EXPECT_TRUE(std::filesystem::exists(FromGit / "Harness" / "BootQemu.sh"));
  EXPECT_FALSE(std::filesystem::exists(FromGit / "build")) << "the build folder is no source";
  EXPECT_FALSE(std::filesystem::exists(FromGit / ".git"));

  // The sources as a release tarball would hold them: no .git, a build folder of their own inside.
  const std::filesystem::path Plain = Scratch / "plain";
  std::filesystem::create_directories(Plain / "build");
  std::ofstream(Plain / "build" / "CMakeCache.txt") << "a build folder's file\n";
  ASSERT_EQ(Shell("cp -a '" + FromGit.string() + "/.' '" + Plain.string() + "'").Status, 0);
  const std::filesystem::path FromPlain = Scratch / "from-plain";
  const SHELL_OUTPUT Copied = CopySources(Plain, FromPlain);
  ASSERT_EQ(Copied.Status, 0) << Copied.Text;
  EXPECT_FALSE(std::filesystem::exists(FromPlain / "build"));
  const SHELL_OUTPUT Differences = Shell("diff -r '" + FromGit.string() + "' '" + FromPlain.string() + "'");
  EXPECT_EQ(Differences.Status, 0) << Differences.Text;
}

TEST(SourceCopy, ABuildFolderThatCannotBeWrittenIsToldAboutCorvaleBuildDir) {
  const std::filesystem::path Scratch = ::Scratch();
  std::filesystem::remove_all(Scratch);
  std::filesystem::create_directories(Scratch);
  // As root, a read-only folder is still written; a build folder below a plain file can never be made.
  std::ofstream(Scratch / "a-file") << "not a folder\n";
  const std::string Build = (Scratch / "a-file" / "build").string();
  for (const char *Script : {"run", "test"}) {
    SCOPED_TRACE(Script);
    const SHELL_OUTPUT Said = Shell("CORVALE_BUILD_DIR='" + Build + "' '" CORVALE_SOURCE_DIR "/" + Script + "' </dev/null");
    EXPECT_EQ(Said.Status, 2) << Said.Text;
    EXPECT_NE(Said.Text.find(std::string("./") + Script + ": cannot write the build folder " + Build +
                             "; set CORVALE_BUILD_DIR to a folder that can be written"),
              std::string::npos)
        << Said.Text;
  }
}

}  // namespace
