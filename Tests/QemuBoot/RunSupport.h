// ./run as a user runs it, from the tests: the command, the sections of what it printed, and copies of the
// repository with one change planted, each run with a build folder of its own.
#pragma once

#include "ShellCommand.h"

#include <filesystem>
#include <string>

using RUN_OUTPUT = SHELL_OUTPUT;  // Text: standard output and standard error together

// Runs Script (the repository's ./run unless given) with the build folder Build and Arguments, in a clean
// environment (HOME, a minimal PATH, nothing else) and with standard input from /dev/null, as CI runs it;
// Input, when given, is a bash command whose output is ./run's standard input instead: the run does not
// wait for its end, and the process it leaves (end it with exec, as in "printf 'quit\n'; exec sleep 120")
// is killed when the run ends.
RUN_OUTPUT RunCommand(const std::filesystem::path &Build, const std::string &Arguments,
                      const std::string &Script = CORVALE_RUN_SCRIPT, const std::string &Input = "");

// A folder of the ./run tests' own, under the test build.
std::filesystem::path RunFolder(const std::string &Name);

// The text ./run shows for a transcript: carriage returns dropped, "(nothing)" for an empty one.
std::string Shown(const std::string &Transcript);

// The lines under the section whose title begins with "===== Title", up to the blank line before the next
// section or the image line; "(no such section)" when there is none.
std::string Section(const std::string &Text, const std::string &Title);

// A copy of the repository's files in RunFolder(Name)/tree whose file Path has Find replaced by Replace
// (once); the path of the copy's ./run, or an empty path when Path does not hold Find.
std::filesystem::path PlantedTree(const std::string &Name, const std::string &Path, const std::string &Find,
                                  const std::string &Replace);
