#include "ScenarioOptions.h"

namespace {

bool IsSpace(char Character) { return Character == ' ' || Character == '\t'; }

// Whether the word at Word (ending at a space or the end) is exactly Text.
bool WordIs(const char *Word, const char *Text) {
  // A word that ends early differs from Text at its terminator, so nothing beyond it is read.
  // "mp=latest" passes this loop for "mp=late" but fails the end test below.
  while (*Text != '\0') {
    if (*Word++ != *Text++) {
      return false;
    }
  }
  return *Word == '\0' || IsSpace(*Word);
}

bool HasEquals(const char *Word) {
  for (; *Word != '\0' && !IsSpace(*Word); Word++) {
    if (*Word == '=') {
      return true;
    }
  }
  return false;
}

// "volume=0x" and exactly 8 hexadecimal digits: the address in Address.
bool ReadVolumeBase(const char *Word, UINT32 *Address) {
  const char *Prefix = "volume=0x";
  for (; *Prefix != '\0'; Prefix++, Word++) {
    if (*Word != *Prefix) {
      return false;
    }
  }
  UINT32 Value = 0;
  for (int Digit = 0; Digit < 8; Digit++, Word++) {
    const char Character = *Word;
    const int Nibble = Character >= '0' && Character <= '9'   ? Character - '0'
                       : Character >= 'A' && Character <= 'F' ? Character - 'A' + 10
                       : Character >= 'a' && Character <= 'f' ? Character - 'a' + 10
                                                              : -1;
    if (Nibble < 0) {
      return false;
    }
    Value = Value << 4 | static_cast<UINT32>(Nibble);
  }
  if (*Word != '\0' && !IsSpace(*Word)) {
    return false;
  }
  *Address = Value;
  return true;
}

// The text of the word at Word after Prefix, when the word begins with it; null otherwise.
const char *After(const char *Word, const char *Prefix) {
  while (*Prefix != '\0') {
    if (*Word++ != *Prefix++) {
      return nullptr;
    }
  }
  return Word;
}

// Whether the item at Item of a comma-separated list (ending at a comma, a space or the end) is Text.
bool ItemIs(const char *Item, const char *Text) {
  while (*Text != '\0') {
    if (*Item++ != *Text++) {
      return false;
    }
  }
  return *Item == '\0' || *Item == ',' || IsSpace(*Item);
}

// Reads the behaviours after "foundation=" into Options; false for an unknown one, one given twice, both
// shadowed and in-place, or both no-shadow and shadow-fails.
bool ReadFoundation(const char *Item, SCENARIO_OPTIONS *Options) {
  bool Shadowed = false;
  bool InPlace = false;
  bool Moving = false;
  bool NoShadow = false;
  bool ShadowFails = false;
  for (;;) {
    bool *Flag = ItemIs(Item, "shadowed")    ? &Shadowed
                 : ItemIs(Item, "in-place")  ? &InPlace
                 : ItemIs(Item, "moving")    ? &Moving
                 : ItemIs(Item, "no-shadow") ? &NoShadow
                 : ItemIs(Item, "shadow-fails") ? &ShadowFails
                                                : nullptr;
    if (Flag == nullptr || *Flag) {
      return false;
    }
    *Flag = true;
    while (*Item != '\0' && *Item != ',' && !IsSpace(*Item)) {
      Item++;
    }
    if (*Item != ',') {
      break;
    }
    Item++;
  }
  if ((Shadowed && InPlace) || (NoShadow && ShadowFails)) {
    return false;
  }
  Options->InPlace = InPlace;
  Options->Moving = Moving;
  Options->NoShadow = NoShadow;
  Options->ShadowFails = ShadowFails;
  return true;
}

}  // namespace

SCENARIO_OPTIONS ParseScenarioOptions(const char *CommandLine, const char **UnknownOption) {
  SCENARIO_OPTIONS Options = {MP_SERVICES_TIMING::BeforeMemory, true, false, false, false, false, false, false, 0, false};
  *UnknownOption = nullptr;
  const char *Word = CommandLine;
  while (Word != nullptr && *Word != '\0') {
    while (IsSpace(*Word)) {
      Word++;
    }
    if (*Word == '\0') {
      break;
    }
    if (WordIs(Word, "mp=early")) {
      Options.MpServices = MP_SERVICES_TIMING::BeforeMemory;
    } else if (WordIs(Word, "mp=late")) {
      Options.MpServices = MP_SERVICES_TIMING::AfterMemory;
    } else if (WordIs(Word, "mp=never")) {
      Options.MpServices = MP_SERVICES_TIMING::Never;
    } else if (WordIs(Word, "mp-answer=device-error")) {
      Options.MpAnswersError = true;
    } else if (WordIs(Word, "provider=present")) {
      Options.ProviderPresent = true;
      Options.ProviderLate = false;
    } else if (WordIs(Word, "provider=absent")) {
      Options.ProviderPresent = false;
      Options.ProviderLate = false;
    } else if (WordIs(Word, "provider=late")) {
      Options.ProviderPresent = true;
      Options.ProviderLate = true;
    } else if (WordIs(Word, "dispatch=before-memory")) {
      Options.DispatchAfterMemory = false;
    } else if (WordIs(Word, "dispatch=after-memory")) {
      Options.DispatchAfterMemory = true;
    } else if (After(Word, "foundation=") != nullptr) {
      if (!ReadFoundation(After(Word, "foundation="), &Options) && *UnknownOption == nullptr) {
        *UnknownOption = Word;
      }
    } else if (!ReadVolumeBase(Word, &Options.VolumeBase) && HasEquals(Word) && *UnknownOption == nullptr) {
      *UnknownOption = Word;
    }
    while (*Word != '\0' && !IsSpace(*Word)) {
      Word++;
    }
  }
  return Options;
}

const char *MpServicesTimingName(MP_SERVICES_TIMING Timing) {
  switch (Timing) {
    case MP_SERVICES_TIMING::BeforeMemory:
      return "installed before permanent memory";
    case MP_SERVICES_TIMING::AfterMemory:
      return "installed after permanent memory";
    case MP_SERVICES_TIMING::Never:
      return "never installed";
  }
  return "?";
}
