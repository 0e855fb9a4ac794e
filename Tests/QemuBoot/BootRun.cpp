#include "BootRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

std::string Quoted(const std::string &Text) { return "'" + Text + "'"; }

std::string Hex(int Byte) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "0x%02X", Byte);
  return Text;
}

}  // namespace

bool QemuAvailable() { return CORVALE_QEMU_FOUND; }

BOOT_RESULT Boot(const BOOT_SETTINGS &Settings) {
  const std::filesystem::path Out = std::filesystem::path(CORVALE_BOOT_OUTPUT) / Settings.Name;
  std::filesystem::remove_all(Out);
  std::string Command = std::string(Quoted(CORVALE_BOOT_SCRIPT)) + " --flash " +
                        Quoted(Settings.Flash.empty() ? CORVALE_FLASH_IMAGE : Settings.Flash) + " --out " + Quoted(Out.string()) + " --cpus " + std::to_string(Settings.Processors) +
                        " --mp " + Settings.MpServices + " --timeout 40";
  if (!Settings.ProviderPresent) {
    Command += " --no-provider";
  }
  if (Settings.DebugConfiguration) {
    Command += " --debug-config " + Hex(*Settings.DebugConfiguration);
  }
  if (Settings.AssertionHalt) {
    Command += " --halt-config " + Hex(*Settings.AssertionHalt);
  }
  const int Status = std::system(Command.c_str());
  BOOT_RESULT Result;
  Result.Verdict = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  Result.PlatformUart = ReadFile(Out / "platform-uart.txt");
  Result.FixedUart = ReadFile(Out / "fixed-uart.txt");
  Result.Report = ReadFile(Out / "harness.txt");
  return Result;
}

std::string BuiltImage() { return ReadFile(CORVALE_TE_IMAGE); }

std::string WriteImageFile(const std::string &Name, const std::string &Bytes) {
  const std::filesystem::path Folder = std::filesystem::path(CORVALE_BOOT_OUTPUT) / "Images";
  std::filesystem::create_directories(Folder);
  const std::filesystem::path Path = Folder / Name;
  std::ofstream(Path, std::ios::binary) << Bytes;
  return Path.string();
}

std::string FlashWithModule(const std::string &Name, const std::string &Te) {
  const std::string TeFile = WriteImageFile(Name + ".te", Te);
  const std::string Flash = std::filesystem::path(TeFile).replace_extension(".flash").string();
  const std::string Command = std::string(Quoted(CORVALE_FLASH_TOOL)) + " --size " CORVALE_FLASH_SIZE " --bottom " +
                              Quoted(TeFile) + " --top " + Quoted(CORVALE_HARNESS_BIN) + " -o " + Quoted(Flash);
  return std::system(Command.c_str()) == 0 ? Flash : std::string();
}
