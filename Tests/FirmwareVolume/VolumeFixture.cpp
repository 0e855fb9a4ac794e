#include "VolumeFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace VolumeTests {

const EFI_GUID PpiX = {0x1D0A0C41, 0x11A1, 0x4E01, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const EFI_GUID PpiY = {0x1D0A0C42, 0x11A1, 0x4E01, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const EFI_GUID PpiZ = {0x1D0A0C43, 0x11A1, 0x4E01, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};

std::string Text(const EFI_GUID &Guid) { return FfsImage::GuidText(Guid); }

namespace {

std::string Hex(uint32_t Value) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof(Buffer), "0x%X", Value);
  return Buffer;
}

// Only the first six characters reach the GUID, so names that agree in those get the same one.
// "Alpha" fills five bytes and leaves the last 0.
EFI_GUID NameFor(const std::string &Name) {
  EFI_GUID Guid = {0x7E570000, 0x2B2B, 0x4C4C, {0x8D, 0x8D, 0, 0, 0, 0, 0, 0}};
  for (size_t Index = 0; Index < Name.size() && Index < 6; Index++) {
    Guid.Data4[2 + Index] = static_cast<uint8_t>(Name[Index]);
  }
  return Guid;
}

// Gives Load an entry point to hand out. Call ignores it, so it does not run.
EFI_STATUS UnusedEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) { return EFI_UNSUPPORTED; }

}  // namespace

// With the 4-byte section header, 61 bytes make 65, so the section behind it needs three pad bytes
// to reach its 4-byte boundary.
Bytes FakeTe(uint8_t Fill) {
  Bytes Te(61, Fill);
  Te[0] = 'V';
  Te[1] = 'Z';
  return Te;
}

Bytes FileOf(const FfsImage::FILE_LAYOUT &Layout) {
  Bytes File;
  std::string Error;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failed
  // build is recorded and the test goes on with whatever File holds.
  EXPECT_TRUE(FfsImage::BuildFile(Layout, File, Error)) << Error;
  return File;
}

Bytes Peim(const std::string &Name, const std::string &Depex, const Bytes &Te) {
  FfsImage::FILE_LAYOUT Layout;
  Layout.Name = NameFor(Name);
  std::string Error;
  auto Add = [&](uint8_t Type, const Bytes &Contents) {
    Bytes Section;
    EXPECT_TRUE(FfsImage::BuildSection(Type, Contents, Section, Error)) << Error;
    Layout.Sections.push_back(Section);
  };
  // An empty Depex leaves the section out altogether instead of adding an empty one. When present
  // it comes first, and the tests that patch bytes at fixed offsets rely on that.
  if (!Depex.empty()) {
    Bytes Expression;
    EXPECT_TRUE(FfsImage::ParseDependencyExpression(Depex, Expression, Error)) << Error;
    Add(EFI_SECTION_PEI_DEPEX, Expression);
  }
  Add(EFI_SECTION_TE, Te);
  Bytes Contents;
  EXPECT_TRUE(FfsImage::UserInterfaceContents(Name, Contents, Error));
  Add(EFI_SECTION_USER_INTERFACE, Contents);
  EXPECT_TRUE(FfsImage::VersionContents(1, "1.0", Contents, Error));
  Add(EFI_SECTION_VERSION, Contents);
  return FileOf(Layout);
}

Bytes VolumeOf(const std::vector<Bytes> &Files, uint32_t Size) {
  FfsImage::VOLUME_LAYOUT Layout;
  Layout.Size = Size;
  Layout.BlockSize = 0x1000;
  Layout.Files = Files;
  Bytes Volume;
  std::string Error;
  EXPECT_TRUE(FfsImage::BuildVolume(Layout, Volume, Error)) << Error;
  return Volume;
}

// Steps over Index files by their size fields, rounding up to 8 each time: a file of 130 bytes at
// 72 ends at 202, so the next begins at 208. Nothing is checked, so the volume must hold intact
// sizes for the files stepped over.
uint32_t FileOffset(const Bytes &Volume, unsigned Index) {
  uint32_t Offset = FfsImage::VolumeHeaderLength;
  for (unsigned File = 0; File < Index; File++) {
    Offset += FvSize24(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Volume.data() + Offset)->Size);
    Offset = (Offset + 7) & ~7u;
  }
  return Offset;
}

Dispatch::Dispatch() {
  const PEI_DISPATCH_HOOKS Hooks = {this, Load, Call, Report, LoadShadow};
  EXPECT_EQ(PeiDispatcherInitialize(&Dispatcher, Pei.Foundation(), &Hooks), EFI_SUCCESS);
}

bool Dispatch::Add(const Bytes &Volume) {
  return PeiDispatcherAddVolume(&Dispatcher, Volume.data(), static_cast<UINTN>(Volume.size())) != FALSE;
}

bool Dispatch::Add(Bytes &&Volume) {
  KeptVolumes.push_back(std::make_unique<Bytes>(std::move(Volume)));
  // The kept volume is an lvalue here, so this calls the other overload and not itself.
  return Add(*KeptVolumes.back());
}

EFI_STATUS Dispatch::Install(const EFI_GUID &Guid) {
  // The descriptor is on the heap, so its address holds when the vector grows. It points to Guid
  // itself, which must therefore outlive the run, as the PpiX to PpiZ constants do.
  Descriptors.push_back(std::make_unique<EFI_PEI_PPI_DESCRIPTOR>(
      EFI_PEI_PPI_DESCRIPTOR{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &Guid, this}));
  return Pei.InstallPpi(Descriptors.back().get());
}

BOOLEAN Dispatch::Load(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason) {
  auto *Self = static_cast<Dispatch *>(Context);
  // Noted before the refusal is looked up, so Loaded lists attempts, including failed ones.
  Self->Loaded.push_back(Peim->UiName);
  if (auto Refusal = Self->LoadRefusals.find(Peim->UiName); Refusal != Self->LoadRefusals.end()) {
    *Reason = Refusal->second;
    return FALSE;
  }
  *EntryPoint = UnusedEntry;
  return TRUE;
}

EFI_STATUS Dispatch::Call(void *Context, PEI_FOUNDATION *, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2) {
  auto *Self = static_cast<Dispatch *>(Context);
  Self->Events.push_back(std::string("entry of ") + Peim->UiName);
  for (const EFI_GUID *Guid : Self->Installs[Peim->UiName]) {
    EXPECT_EQ(Self->Install(*Guid), EFI_SUCCESS);
  }
  if (Self->RegistersForShadow.count(Peim->UiName) != 0) {
    const EFI_PEI_SERVICES *Services = *Self->Pei.PeiServices();
    Services->RegisterForShadow(const_cast<EFI_FFS_FILE_HEADER *>(Peim->File));
  }
  return EFI_WARN_STALE_DATA;  // recognisable
}

BOOLEAN Dispatch::LoadShadow(void *Context, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint,
                             const char **Reason) {
  auto *Self = static_cast<Dispatch *>(Context);
  Self->Events.push_back(std::string("shadow load ") + Peim->UiName);
  if (auto Refusal = Self->ShadowRefusals.find(Peim->UiName); Refusal != Self->ShadowRefusals.end()) {
    *Reason = Refusal->second;
    return FALSE;
  }
  *EntryPoint = UnusedEntry;
  return TRUE;
}

void Dispatch::Report(void *Context, const PEI_DISPATCH_EVENT *Event) {
  auto *Self = static_cast<Dispatch *>(Context);
  const std::string Name = Event->Peim != nullptr ? Event->Peim->UiName : "";
  const std::string Reason = Event->Reason != nullptr ? Event->Reason : "";
  switch (Event->Kind) {
    case PEI_DISPATCH_VOLUME_REFUSED:
      Self->Events.push_back("refused volume " + Hex(Event->Offset) + ": " + Reason);
      break;
    case PEI_DISPATCH_FILE_REFUSED:
      Self->Events.push_back("refused file " + Hex(Event->Offset) + ": " + Reason);
      break;
    case PEI_DISPATCH_FILE_SKIPPED:
      Self->Events.push_back("skipped " + Hex(Event->Offset) + ": " + Reason);
      break;
    case PEI_DISPATCH_PEIM_FOUND:
      Self->Events.push_back("found " + Name);
      break;
    case PEI_DISPATCH_PEIM_DISPATCHED:
      EXPECT_EQ(Event->Status, EFI_WARN_STALE_DATA);
      Self->Events.push_back("dispatched " + Name);
      break;
    case PEI_DISPATCH_PEIM_LOAD_REFUSED:
      Self->Events.push_back("load refused " + Name + ": " + Reason);
      break;
    case PEI_DISPATCH_PEIM_NEVER_DISPATCHED:
      Self->Events.push_back("never dispatched " + Name);
      break;
    case PEI_DISPATCH_PEIM_SHADOW_REGISTERED:
      Self->Events.push_back("shadow registered " + Name + ": " +
                             (Event->Status == EFI_SUCCESS           ? "EFI_SUCCESS"
                              : Event->Status == EFI_ALREADY_STARTED ? "EFI_ALREADY_STARTED"
                                                                     : Hex(Event->Status)));
      break;
    case PEI_DISPATCH_PEIM_SHADOWED:
      EXPECT_EQ(Event->Status, EFI_WARN_STALE_DATA);
      Self->Events.push_back("shadowed " + Name);
      break;
    case PEI_DISPATCH_PEIM_SHADOW_REFUSED:
      Self->Events.push_back("shadow refused " + Name + ": " + Reason);
      break;
  }
}

}  // namespace VolumeTests
