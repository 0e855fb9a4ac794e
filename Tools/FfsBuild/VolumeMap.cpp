#include "VolumeMap.h"

#include <ByteAccess.h>
#include <FirmwareVolume.h>
#include <Pi/PiTeImage.h>

#include <cstdio>
#include <cstring>

namespace FfsImage {
namespace {

std::string Hex8(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%08llX", static_cast<unsigned long long>(Value));
  return Text;
}

std::string TypeName(uint8_t Type) {
  switch (Type) {
    case EFI_FV_FILETYPE_PEIM:
      return "PEIM";
    case EFI_FV_FILETYPE_RAW:
      return "RAW";
    case EFI_FV_FILETYPE_FREEFORM:
      return "FREEFORM";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "PAD";
    default: {
      char Text[8];
      std::snprintf(Text, sizeof(Text), "0x%02X", Type);
      return Text;
    }
  }
}

// A user-interface name (UCS-2 with its zero) as text; a character beyond printable ASCII reads '?'.
std::string UiText(const uint8_t *Name, uint32_t Length) {
  std::string Text;
  for (uint32_t At = 0; At + 1 < Length; At += 2) {
    const uint16_t Character = ByteAccess::Read16(Name + At);
    if (Character == 0) {
      break;
    }
    Text += Character >= 0x20 && Character < 0x7F ? static_cast<char>(Character) : '?';
  }
  return Text.empty() ? "-" : Text;
}

// The columns padded to their widths, then the user-interface name, however long, to the line's end.
std::string Row(const std::string &Offset, const std::string &Address, const std::string &Size, const std::string &Type,
                const std::string &Name, const std::string &TeBase, const std::string &Entry, const std::string &Ui) {
  char Text[128];
  std::snprintf(Text, sizeof(Text), "%-10s %-10s %-10s %-8s %-36s %-10s %-11s ", Offset.c_str(), Address.c_str(),
                Size.c_str(), Type.c_str(), Name.c_str(), TeBase.c_str(), Entry.c_str());
  return Text + Ui + "\n";
}

}  // namespace

std::string VolumeMap(const Bytes &Volume, const VOLUME_LAYOUT &Layout) {
  std::string Map = "Volume: " + Hex8(Volume.size()) + " bytes" +
                    (Layout.HasBase ? " at " + Hex8(Layout.Base) : std::string(", at no address given (no --base)")) +
                    "\n";
  Map += Row("Offset", "Address", "Size", "Type", "Name", "TE base", "Entry point", "UI name");
  FV_VOLUME Opened;
  FV_REFUSAL Refusal;
  if (!FvOpenVolume(Volume.data(), Volume.size(), &Opened, &Refusal)) {
    return Map;
  }
  auto Address = [&](uint64_t Offset) { return Layout.HasBase ? Hex8(Layout.Base + Offset) : std::string("-"); };
  UINT32 Cursor = 0;
  for (;;) {
    FV_FILE File;
    BOOLEAN End = FALSE;
    if (!FvNextFile(&Opened, &Cursor, &File, &End, &Refusal) || End) {
      return Map;
    }
    std::string TeBase = "-", Entry = "-", Ui = "-";
    FV_PEIM_SECTIONS Sections;
    const char *Reason = nullptr;
    if (File.Usable && File.Type == EFI_FV_FILETYPE_PEIM && FvFindPeimSections(&File, &Sections, &Reason) &&
        Sections.TeLength >= sizeof(EFI_TE_IMAGE_HEADER)) {
      const auto Header = ByteAccess::Read<EFI_TE_IMAGE_HEADER>(Sections.Te);
      const uint64_t BaseOffset =
          static_cast<uint64_t>(Sections.Te - Volume.data()) + sizeof(EFI_TE_IMAGE_HEADER) - Header.StrippedSize;
      if (Layout.HasBase) {
        TeBase = Hex8(Layout.Base + BaseOffset);
        Entry = Hex8(Layout.Base + BaseOffset + Header.AddressOfEntryPoint);
      }
      if (Sections.UiName != nullptr) {
        Ui = UiText(Sections.UiName, Sections.UiNameLength);
      }
    }
    EFI_GUID Name;
    std::memcpy(&Name, Volume.data() + File.Offset, sizeof(Name));
    Map += Row(Hex8(File.Offset), Address(File.Offset), Hex8(File.Size), TypeName(File.Type), GuidText(Name), TeBase,
               Entry, Ui);
  }
}

}  // namespace FfsImage
