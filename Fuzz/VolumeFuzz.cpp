// The firmware volume walk, the dependency expressions and the PEIM dispatcher of the PEI Foundation, on
// mutated volumes. The input is a control byte, a placement byte, then the volume. The volume ends where
// its allocation ends and begins at any alignment: the placement's low 4 bits are the bytes in front of it
// (a volume may lie anywhere in flash or memory). Checksums stop most mutations at the first header, so
// the control byte may have the target recompute them first (bit 0: the volume header's; bit 1: each
// file header's and, where the file asks for one, its data checksum), by a walk of its own that stops
// where it no longer understands the volume. The dispatcher is given the volume once, or with placement
// bit 4 twice, and with bit 5 also a copy of it at another alignment.
//
// Oracle:
// - nothing outside the volume is read (AddressSanitizer), every refusal has a reason;
// - the walk ends (each file moves the cursor on, within a bound of steps), every file and its data lie
//   inside the volume, and FvCheckFiles agrees with the walk;
// - the sections of each usable PEIM lie inside its file, and its dependency expression passes the check;
//   evaluating it ends, and its text always ends inside its buffer;
// - the dispatcher accepts the volume exactly when the walk does, dispatches no PEIM twice (no file name
//   twice, whatever volumes hold it), and only a PEIM whose expression holds when it runs (each PEIM
//   installs a PPI named after its file).
#include <HostPeiFoundation.h>
#include <PeimDispatcher.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "FuzzCheck.h"

namespace {

UINT32 Get32(const UINT8 *At) {
  UINT32 Value;
  std::memcpy(&Value, At, 4);
  return Value;
}

UINT16 Get16(const UINT8 *At) {
  UINT16 Value;
  std::memcpy(&Value, At, 2);
  return Value;
}

void FixVolumeChecksum(std::vector<UINT8> &Volume) {
  if (Volume.size() < 56) {
    return;
  }
  const UINT32 HeaderLength = Get16(&Volume[48]);
  if (HeaderLength < 56 || HeaderLength > Volume.size() || HeaderLength % 2 != 0) {
    return;
  }
  Volume[50] = Volume[51] = 0;
  UINT16 Sum = 0;
  for (UINT32 At = 0; At < HeaderLength; At += 2) {
    Sum = static_cast<UINT16>(Sum + Get16(&Volume[At]));
  }
  const UINT16 Checksum = static_cast<UINT16>(0x10000 - Sum);
  std::memcpy(&Volume[50], &Checksum, 2);
}

void FixFileChecksums(std::vector<UINT8> &Volume) {
  if (Volume.size() < 56) {
    return;
  }
  uint64_t Offset = Get16(&Volume[48]);
  const UINT16 Extended = Get16(&Volume[52]);
  if (Extended != 0 && Extended + 20u <= Volume.size()) {
    Offset = Extended + static_cast<uint64_t>(Get32(&Volume[Extended + 16]));
  }
  for (unsigned Count = 0; Count < 64; ++Count) {
    Offset = (Offset + 7) & ~uint64_t(7);
    if (Offset + 24 > Volume.size()) {
      return;
    }
    UINT8 *Header = &Volume[Offset];
    const UINT32 Size = Header[20] | Header[21] << 8 | Header[22] << 16;
    if (Size < 24 || Size == 0xFFFFFF || Offset + Size > Volume.size()) {
      return;
    }
    Header[16] = Header[17] = 0;
    UINT8 Sum = 0;
    for (UINT32 At = 0; At < 24; ++At) {
      Sum = static_cast<UINT8>(Sum + (At == 23 ? 0 : Header[At]));
    }
    Header[16] = static_cast<UINT8>(0x100 - Sum);
    if ((Header[19] & FFS_ATTRIB_CHECKSUM) != 0) {
      UINT8 Data = 0;
      for (UINT32 At = 24; At < Size; ++At) {
        Data = static_cast<UINT8>(Data + Header[At]);
      }
      Header[17] = static_cast<UINT8>(0x100 - Data);
    } else {
      Header[17] = 0xAA;
    }
    Offset += Size;
  }
}

bool Inside(const void *Start, UINT32 Length, const void *Base, UINT32 Size) {
  const UINT8 *From = static_cast<const UINT8 *>(Start);
  const UINT8 *Begin = static_cast<const UINT8 *>(Base);
  return From >= Begin && From <= Begin + Size && Length <= static_cast<UINT32>(Begin + Size - From);
}

// The PPIs counted as installed when an expression is evaluated on its own: those whose first byte is odd.
BOOLEAN OddGuid(void *, const EFI_GUID *Guid) { return (reinterpret_cast<const UINT8 *>(Guid)[0] & 1) != 0; }

void CheckPeim(const FV_FILE &File, UINT8 TextSize) {
  FV_PEIM_SECTIONS Sections{};
  const char *Reason = nullptr;
  if (!FvFindPeimSections(&File, &Sections, &Reason)) {
    FUZZ_CHECK(Reason != nullptr, "a PEIM's sections were refused without a reason");
    return;
  }
  FUZZ_CHECK(Sections.Te != nullptr && Inside(Sections.Te, Sections.TeLength, File.Data, File.DataSize),
             "the TE section lies outside its file");
  FUZZ_CHECK(Sections.UiName == nullptr || Inside(Sections.UiName, Sections.UiNameLength, File.Data, File.DataSize),
             "the user-interface name lies outside its file");
  if (Sections.Depex == nullptr) {
    return;
  }
  FUZZ_CHECK(Inside(Sections.Depex, Sections.DepexLength, File.Data, File.DataSize),
             "the dependency expression lies outside its file");
  FUZZ_CHECK(DependencyExpressionCheck(Sections.Depex, Sections.DepexLength, &Reason),
             "an accepted PEIM's dependency expression fails the check: %s", Reason);
  DependencyExpressionEvaluate(Sections.Depex, Sections.DepexLength, OddGuid, nullptr);
  std::unique_ptr<CHAR8[]> Text(new CHAR8[TextSize]);
  std::memset(Text.get(), 'x', TextSize);
  DependencyExpressionToText(Sections.Depex, Sections.DepexLength, Text.get(), TextSize);
  FUZZ_CHECK(std::memchr(Text.get(), 0, TextSize) != nullptr, "the expression's text is not terminated");
}

// Walks the volume file by file; returns whether the walk reached the free space without a refusal.
bool Walk(const FV_VOLUME &Opened, const UINT8 *Base, UINT8 TextSize) {
  UINT32 Cursor = 0;
  for (UINT32 Step = 0;; ++Step) {
    FUZZ_CHECK(Step <= Opened.Length / 8 + 2, "the walk does not end");
    FV_FILE File{};
    BOOLEAN End = FALSE;
    FV_REFUSAL Refusal{};
    const UINT32 Before = Cursor;
    if (!FvNextFile(&Opened, &Cursor, &File, &End, &Refusal)) {
      FUZZ_CHECK(Refusal.Reason != nullptr, "a file was refused without a reason");
      return false;
    }
    if (End) {
      return true;
    }
    FUZZ_CHECK(Cursor > Before && Cursor <= Opened.Length, "the walk's cursor went from 0x%X to 0x%X", Before, Cursor);
    FUZZ_CHECK(File.Offset >= Opened.FilesOffset && File.Size <= Opened.Length - File.Offset &&
                   reinterpret_cast<const UINT8 *>(File.Header) == Base + File.Offset,
               "a file lies outside the volume");
    FUZZ_CHECK(Inside(File.Data, File.DataSize, File.Header, File.Size), "a file's data lies outside it");
    const char *Reason = nullptr;
    if (File.Usable && FvCheckFileData(&File, &Reason) && File.Type == EFI_FV_FILETYPE_PEIM) {
      CheckPeim(File, TextSize);
    }
  }
}

struct DISPATCH {
  Bench::HostPeiFoundation Pei;
  PEI_DISPATCHER Dispatcher;
  std::set<std::vector<UINT8>> Dispatched;  // the file names
  std::vector<std::unique_ptr<EFI_PEI_PPI_DESCRIPTOR>> Descriptors;

  static BOOLEAN Installed(void *Context, const EFI_GUID *Guid) {
    void *Ppi = nullptr;
    return static_cast<DISPATCH *>(Context)->Pei.LocatePpi(Guid, &Ppi) == EFI_SUCCESS;
  }
  static EFI_STATUS Unused(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) { return EFI_UNSUPPORTED; }
  static BOOLEAN Load(void *, const PEI_PEIM *, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **) {
    *EntryPoint = Unused;
    return TRUE;
  }
  static EFI_STATUS Call(void *Context, PEI_FOUNDATION *, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2) {
    DISPATCH *Self = static_cast<DISPATCH *>(Context);
    const UINT8 *Name = reinterpret_cast<const UINT8 *>(&Peim->Name);
    FUZZ_CHECK(Self->Dispatched.insert(std::vector<UINT8>(Name, Name + sizeof(EFI_GUID))).second,
               "a PEIM (a file name) was dispatched twice");
    FUZZ_CHECK(Peim->Depex == nullptr || DependencyExpressionEvaluate(Peim->Depex, Peim->DepexLength, Installed, Self),
               "a PEIM was dispatched while its expression is false");
    Self->Descriptors.push_back(std::make_unique<EFI_PEI_PPI_DESCRIPTOR>(EFI_PEI_PPI_DESCRIPTOR{
        EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &Peim->Name, nullptr}));
    Self->Pei.InstallPpi(Self->Descriptors.back().get());
    return EFI_SUCCESS;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  const UINT8 Control = Data[0];
  const UINT8 Placement = Data[1];
  std::vector<UINT8> Bytes(Data + 2, Data + Size);
  if ((Control & 2) != 0) {
    FixFileChecksums(Bytes);
  }
  if ((Control & 1) != 0) {
    FixVolumeChecksum(Bytes);
  }
  // The allocator's blocks are aligned to 8 at least, so the bytes in front give every alignment below 16.
  const size_t Shift = Placement & 15;
  std::unique_ptr<UINT8[]> Allocation(new UINT8[Shift + Bytes.size()]);
  UINT8 *const Volume = Allocation.get() + Shift;
  std::memset(Allocation.get(), 0xA5, Shift);
  if (!Bytes.empty()) {
    std::memcpy(Volume, Bytes.data(), Bytes.size());
  }
  const size_t CopyShift = (Shift + 1) % 8;
  std::unique_ptr<UINT8[]> CopyAllocation(new UINT8[CopyShift + Bytes.size()]);
  UINT8 *const Copy = CopyAllocation.get() + CopyShift;
  if (!Bytes.empty()) {
    std::memcpy(Copy, Bytes.data(), Bytes.size());
  }
  const UINT8 TextSize = static_cast<UINT8>(1 + (Control >> 2));

  FV_VOLUME Opened{};
  FV_REFUSAL Refusal{};
  bool Whole = false;
  if (FvOpenVolume(Volume, Bytes.size(), &Opened, &Refusal)) {
    FUZZ_CHECK(Opened.Base == Volume && Opened.Length <= Bytes.size() && Opened.FilesOffset <= Opened.Length,
               "the opened volume does not lie in its bytes");
    Whole = Walk(Opened, Volume, TextSize);
    FV_REFUSAL Again{};
    FUZZ_CHECK(FvCheckFiles(&Opened, &Again) == Whole, "FvCheckFiles disagrees with the walk");
  } else {
    FUZZ_CHECK(Refusal.Reason != nullptr, "the volume was refused without a reason");
  }

  DISPATCH Run;
  const PEI_DISPATCH_HOOKS Hooks = {&Run, DISPATCH::Load, DISPATCH::Call, nullptr, nullptr};
  FUZZ_CHECK(PeiDispatcherInitialize(&Run.Dispatcher, Run.Pei.Foundation(), &Hooks) == EFI_SUCCESS,
             "the dispatcher did not start");
  FUZZ_CHECK(PeiDispatcherAddVolume(&Run.Dispatcher, Volume, Bytes.size()) == Whole,
             "the dispatcher and the walk disagree on the volume");
  if ((Placement & 0x10) != 0) {
    FUZZ_CHECK(PeiDispatcherAddVolume(&Run.Dispatcher, Volume, Bytes.size()) == Whole,
               "the dispatcher and the walk disagree on the volume given again");
  }
  if ((Placement & 0x20) != 0) {
    FUZZ_CHECK(PeiDispatcherAddVolume(&Run.Dispatcher, Copy, Bytes.size()) == Whole,
               "the dispatcher and the walk disagree on a copy of the volume at another alignment");
  }
  PeiDispatcherRun(&Run.Dispatcher);
  PeiDispatcherFinish(&Run.Dispatcher);
  return 0;
}
