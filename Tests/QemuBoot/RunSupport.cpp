#include "RunSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

RUN_OUTPUT RunCommand(const std::filesystem::path &Build, const std::string &Arguments, const std::string &Script,
                      const std::string &Input) {
  // The environment of a CI run or a fresh login, not this shell's: a dependency on a variable set here
  // (PYTHONUNBUFFERED, LANG, a tool found through a PATH of one's own) fails here first.
  const char *Home = std::getenv("HOME");
  const std::string Run = "env -i HOME=" + SingleQuoted(Home != nullptr ? Home : "/") +
                          " PATH=/usr/sbin:/usr/bin:/sbin:/bin CORVALE_BUILD_DIR=" + SingleQuoted(Build.string()) +
                          " CORVALE_JOBS=4 " + SingleQuoted(Script) + " " + Arguments;
  std::string Command;
  if (Input.empty()) {
    Command = Run + " </dev/null 2>&1";
  } else {
    // The input command runs beside ./run, which reads its output (it may go on writing, or sleep, after
    // ./run has ended); it is ended with the run, and its errors are dropped.
    Command = "bash -c " + SingleQuoted("exec 3< <(" + Input + " 2>/dev/null); input=$!; " + Run +
                                        " <&3 3<&- 2>&1; status=$?; kill $input 2>/dev/null; exit $status");
  }
  return RunShell(Command);
}

std::filesystem::path RunFolder(const std::string &Name) {
  return std::filesystem::path(CORVALE_RUN_OUTPUT) / "RunBuilds" / Name;
}

std::string Shown(const std::string &Transcript) {
  std::string Text;
  for (char Character : Transcript) {
    if (Character != '\r') {
      Text += Character;
    }
  }
  return Text.empty() ? "(nothing)\n" : Text;
}

std::string Section(const std::string &Text, const std::string &Title) {
  const size_t Start = Text.find("===== " + Title);
  if (Start == std::string::npos) {
    return "(no such section)";
  }
  const size_t Body = Text.find('\n', Start) + 1;
  const size_t End = std::min(Text.find("\n\n===== ", Body), Text.find("\n\nImage: ", Body));
  return Text.substr(Body, End == std::string::npos ? std::string::npos : End + 1 - Body);
}

std::filesystem::path PlantedTree(const std::string &Name, const std::string &Path, const std::string &Find,
                                  const std::string &Replace) {
  const std::filesystem::path Tree = RunFolder(Name) / "tree";
  std::filesystem::remove_all(Tree);
  std::filesystem::create_directories(Tree);
  // The repository's files as they are in its work tree (committed or not), without any build folder,
  // from a git checkout or a plain copy of the sources alike.
  const std::string Copy = "sh '" CORVALE_SOURCE_DIR "/Tools/CopySources.sh' '" CORVALE_SOURCE_DIR "' '" +
                           Tree.string() + "'";
  if (std::system(Copy.c_str()) != 0) {
    ADD_FAILURE() << "the sources could not be copied: " << Copy;
    return {};
  }
  const std::filesystem::path File = Tree / Path;
  std::string Text;
  {
    std::ifstream Input(File, std::ios::binary);
    std::ostringstream Read;
    Read << Input.rdbuf();
    Text = Read.str();
  }
  const size_t At = Text.find(Find);
  if (At == std::string::npos) {
    return {};
  }
  Text.replace(At, Find.size(), Replace);
  std::ofstream(File, std::ios::binary | std::ios::trunc) << Text;
  return Tree / "run";
}
