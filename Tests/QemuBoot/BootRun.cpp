#include "BootRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty text, the same as an empty file, so a transcript the
// script never wrote reads as no output.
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
                        Quoted(!Settings.Flash.empty()                     ? Settings.Flash
                               : Settings.Foundation.rfind("in-place", 0) == 0 ? CORVALE_FLASH_INPLACE_IMAGE
                                                                              : CORVALE_FLASH_IMAGE) + " --out " + Quoted(Out.string()) + " --ports " + Quoted(CORVALE_BOOT_PORTS) + " --cpus " + std::to_string(Settings.Processors) +
                        " --mp " + Settings.MpServices + " --timeout 40" + " --harness-symbols " +
                        Quoted(CORVALE_HARNESS_ELF) + " --symbols " + Quoted("Corvale.te=" CORVALE_DEBUG_FILE);
  if (Settings.Machine != "pc") {
    Command += " --machine " + Settings.Machine;
  }
  if (!Settings.CpuModel.empty()) {
    Command += " --cpu-model " + Settings.CpuModel;
  }
  if (!Settings.ProviderPresent) {
    Command += " --no-provider";
  } else if (Settings.ProviderLate) {
    Command += " --provider-late";
  }
  if (Settings.Foundation != "shadowed") {
    Command += " --foundation " + Settings.Foundation;
  }
  if (Settings.Dispatch != "before-memory") {
    Command += " --dispatch " + Settings.Dispatch;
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

std::string BuiltFlash() { return ReadFile(CORVALE_FLASH_IMAGE); }

std::string WriteImageFile(const std::string &Name, const std::string &Bytes) {
  const std::filesystem::path Folder = std::filesystem::path(CORVALE_BOOT_OUTPUT) / "Images";
  std::filesystem::create_directories(Folder);
  const std::filesystem::path Path = Folder / Name;
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before a builder opens the path.
  std::ofstream(Path, std::ios::binary) << Bytes;
  return Path.string();
}

namespace {

bool Succeeds(const std::string &Command) { return std::system((Command + " 2>/dev/null").c_str()) == 0; }

std::string FfsCommand(const std::string &Te, const std::string &Ffs, const std::string &Extra) {
  return std::string(Quoted(CORVALE_FFS_BUILD)) + " file --name " CORVALE_FILE_GUID " --te " + Quoted(Te) +
         " --ui Corvale --version 1.0 --build-number 1" + Extra + " -o " + Quoted(Ffs);
}

}  // namespace

std::string FlashWithModule(const std::string &Name, const std::string &Te) {
  const std::string TeFile = WriteImageFile(Name + ".te", Te);
  const std::string Ffs = WriteImageFile(Name + ".ffs", "");
  const std::string Flash = WriteImageFile(Name + ".flash", "");
  if (!Succeeds(FfsCommand(TeFile, Ffs, ""))) {
    // The file builder refuses some damage (a TE without its signature, say): the file is then built
    // from the sound image, without a file checksum, and its TE section's bytes are changed afterwards,
    // as a damaged flash would hold them.
    const std::string Sound = BuiltImage();
    // The replacement must be as long as the sound image, or the sizes recorded in the file would
    // no longer fit its contents.
    if (Sound.size() != Te.size() || !Succeeds(FfsCommand(CORVALE_TE_IMAGE, Ffs, " --no-checksum"))) {
      return std::string();
    }
    std::string File = ReadFile(Ffs);
    const size_t At = File.find(Sound);
    if (At == std::string::npos) {
      return std::string();
    }
    File.replace(At, Te.size(), Te);
    WriteImageFile(Name + ".ffs", File);
  }
  return FlashOf(Name, {Ffs});
}

std::string PeimFile(const std::string &Name, const std::string &FileName, const std::string &Depex) {
  const std::string Ffs = WriteImageFile(Name + ".ffs", "");
  const std::string Command = std::string(Quoted(CORVALE_FFS_BUILD)) + " file --name " + FileName + " --te " +
                              Quoted(CORVALE_TE_IMAGE) + " --depex " + Quoted(Depex) + " --ui " + Name + " -o " +
                              Quoted(Ffs);
  return Succeeds(Command) ? Ffs : std::string();
}

std::string FlashOf(const std::string &Name, const std::vector<std::string> &Files) {
  const std::string Flash = WriteImageFile(Name + ".flash", "");
  std::string Command = std::string(Quoted(CORVALE_FFS_BUILD)) + " volume --size " CORVALE_FLASH_SIZE
                        " --block-size 0x1000 -o " + Quoted(Flash);
  for (const std::string &File : Files) {
    Command += " " + Quoted(File);
  }
  Command += " " + Quoted(CORVALE_HARNESS_FFS);
  return Succeeds(Command) ? Flash : std::string();
}

// The number of the first line of the repository's file Path that holds Text, or 0.
int LineHolding(const std::string &Path, const std::string &Text) {
  std::ifstream File(std::string(CORVALE_SOURCE_DIR) + "/" + Path);
  std::string Line;
  // Counting starts at 1, which keeps 0 free for a text not found or a file that cannot be opened.
  for (int Number = 1; std::getline(File, Line); ++Number) {
    if (Line.find(Text) != std::string::npos) {
      return Number;
    }
  }
  return 0;
}
