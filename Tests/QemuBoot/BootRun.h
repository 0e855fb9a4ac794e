// One boot of the harness under QEMU through Harness/BootQemu.sh, and what it left behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BOOT_SETTINGS {
  std::string Name;  // the output folder's name
  int Processors = 4;
  std::string Machine = "pc";  // pc or q35
  std::string CpuModel;        // QEMU's processor model; empty: the machine's own
  std::string MpServices = "early";  // early, late or never
  bool ProviderPresent = true;
  bool ProviderLate = false;              // present, but only after permanent memory
  std::string Foundation = "shadowed";    // behaviours joined by commas: shadowed or in-place, moving, no-shadow
  std::string Dispatch = "before-memory"; // or after-memory
  std::optional<int> DebugConfiguration;  // what port 0xC8B reads; unset: no device (0xFF)
  std::optional<int> AssertionHalt;       // what port 0xC8A reads
  std::string Flash;  // the flash image; empty: the built CorvaleFlash.bin (CorvaleFlashInPlace.bin in place)
};

struct BOOT_RESULT {
  int Verdict = -1;  // BootQemu.sh's exit status: 0 passed, 1 a check failed, 2 no verdict
  std::string PlatformUart;
  std::string FixedUart;
  std::string Report;  // the harness's own text
};

BOOT_RESULT Boot(const BOOT_SETTINGS &Settings);

// The built TE image and flash image, as bytes.
std::string BuiltImage();
std::string BuiltFlash();

// Writes Bytes to a file in the boot output folder and returns its path.
std::string WriteImageFile(const std::string &Name, const std::string &Bytes);

// A flash image laid out as the build lays out CorvaleFlash.bin, but with the TE image Te as the module's
// TE section; returns its path, or an empty text when the build's tools refused it.
std::string FlashWithModule(const std::string &Name, const std::string &Te);

bool QemuAvailable();

// The number of the first line of the repository's file Path that holds Text, or 0.
int LineHolding(const std::string &Path, const std::string &Text);

// A PEIM file of the built TE image under another file name, with its user-interface name Name and the
// dependency expression Depex (FfsBuild's words); returns its path, or an empty text when refused.
std::string PeimFile(const std::string &Name, const std::string &FileName, const std::string &Depex);

// A flash image whose volume holds Files in that order and the harness as its top file, as the build
// lays out CorvaleFlash.bin; returns its path, or an empty text when refused.
std::string FlashOf(const std::string &Name, const std::vector<std::string> &Files);
