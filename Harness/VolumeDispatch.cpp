#include "VolumeDispatch.h"

#include <PeimDispatcher.h>

#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "StackRecords.h"
#include "TeInPlace.h"

using HarnessReport::Check;
using HarnessReport::Print;

namespace {

constexpr UINT32 PageSize = 0x1000;

PEI_DISPATCHER mDispatcher;
TE_LOADED_IMAGE mImages[PEI_DISPATCHER_MAX_PEIMS];
const char *mImageNames[PEI_DISPATCHER_MAX_PEIMS];
UINT32 mImageCount;
// Each image is loaded behind the one before, in the image load area.
UINT32 mNextLoadAddress = HarnessLayout::ImageLoadArea;
INT32 mModule = -1;       // the index in mImages of the module's PEIM, once dispatched
INT32 mShadowedModule = -1;  // the index in mImages of the module shadowed into permanent memory
UINT32 mLoadingImage;     // the index in mImages of the image whose entry point runs
bool mShadowing;          // that image was loaded again, for a PEIM that registered for shadowing
bool mInPlace;            // images run where they lie in flash
EFI_STATUS mExpectedEntryStatus = EFI_SUCCESS;

const char *NameOf(const PEI_PEIM *Peim) { return Peim->UiName[0] != '\0' ? Peim->UiName : "(no name)"; }

// The module is the PEIM of this user-interface name (the name its PEIM file carries, and the one the gdb
// session adds the module's symbols for); the volume may hold other PEIMs, before or after it.
bool IsModule(const PEI_PEIM *Peim) {
  const char *Name = Peim->UiName;
  for (const char *Wanted = VolumeDispatch::ModuleName; *Wanted != '\0'; Wanted++, Name++) {
    if (*Name != *Wanted) {
      return false;
    }
  }
  return *Name == '\0';
}

}  // namespace

// A debugger that stops here, after an image was loaded and before its entry point runs, finds its name and
// the base its RVAs are relative to (./run --gdb adds the module's debug file there). It must stay a call.
extern "C" __attribute__((noinline)) void HarnessImageLoaded(const char *Name, UINT32 ImageBase) {
  // Emits no instruction, but makes the compiler treat both arguments as used and memory as
  // touched, so the call is kept and the image's bytes are written before it.
  asm volatile("" : : "r"(Name), "r"(ImageBase) : "memory");
}

namespace {

// Records the image just loaded (mImages[mImageCount]) as the one whose entry point runs next, and tells a
// debugger where it lies.
EFI_PEIM_ENTRY_POINT2 Loaded(const PEI_PEIM *Peim) {
  const TE_LOADED_IMAGE &Image = mImages[mImageCount];
  mImageNames[mImageCount] = NameOf(Peim);
  HarnessImageLoaded(NameOf(Peim), Image.RuntimeBase);
  mLoadingImage = mImageCount++;
  return reinterpret_cast<EFI_PEIM_ENTRY_POINT2>(Image.EntryPoint);
}

// Loads the image into RAM and relocates it there, or, in place, checks it where it lies in flash (which
// keeps none of what the image writes into itself); then its entry point is called there.
BOOLEAN LoadTe(void *, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason) {
  Print(mInPlace ? "Running \"%s\" in place: its TE section, %u bytes at 0x%08X (flash, read-only)\n"
                 : "Loading \"%s\": its TE section, %u bytes at 0x%08X (flash)\n",
        NameOf(Peim), Peim->TeLength, reinterpret_cast<UINT32>(Peim->Te));
  const UINT32 AreaEnd = HarnessLayout::ImageLoadArea + HarnessLayout::ImageLoadAreaSize;
  if (mImageCount >= PEI_DISPATCHER_MAX_PEIMS) {
    *Reason = "no room is left for another image";
  }
  if (mImageCount >= PEI_DISPATCHER_MAX_PEIMS ||
      !(mInPlace ? TeRunInPlace(Peim->Te, Peim->TeLength, &mImages[mImageCount], Reason)
                 : TeLoadImage(Peim->Te, Peim->TeLength, mNextLoadAddress, AreaEnd - mNextLoadAddress,
                               &mImages[mImageCount], Reason))) {
    Print(mInPlace ? "REFUSED: not an IA32 TE image that can run in place: %s\n"
                   : "REFUSED: not a valid IA32 TE image: %s\n",
          *Reason);
    Check(false, mInPlace ? "\"%s\" is an IA32 TE image that can run where it lies" : "\"%s\" is a valid IA32 TE image",
          NameOf(Peim));
    return FALSE;
  }
  const TE_LOADED_IMAGE &Image = mImages[mImageCount];
  Print(mInPlace ? "TE image: %u sections, subsystem %u, StrippedSize 0x%X, ImageBase 0x%llX\n"
                 : "TE image: %u sections, subsystem %u, StrippedSize 0x%X, linked for ImageBase 0x%llX\n",
        Image.SectionCount, Image.Subsystem, Image.StrippedSize, Image.LinkedBase);
  Print(mInPlace ? "Runs with its header at 0x%08X (image base 0x%08X to 0x%08X), entry point 0x%08X\n"
                 : "Loaded with its header at 0x%08X (image base 0x%08X to 0x%08X), entry point 0x%08X\n",
        Image.HeaderAddress, Image.RuntimeBase, Image.ImageEnd, Image.EntryPoint);
  if (mInPlace) {
    Check(Image.LinkedBase == Image.RuntimeBase, "it was rebased for where it lies: ImageBase 0x%08X is its base",
          static_cast<UINT32>(Image.LinkedBase));
    Check(Image.RuntimeBase % 8 == 0, "its sections keep their 8-byte alignment there (base 0x%08X)",
          Image.RuntimeBase);
  } else {
    Check(Image.RuntimeBase != Image.LinkedBase, "it runs away from its ImageBase, %u base relocations applied",
          Image.RelocationsApplied);
    mNextLoadAddress = (Image.ImageEnd + PageSize - 1) & ~(PageSize - 1);
  }
  mShadowing = false;
  *EntryPoint = Loaded(Peim);
  return TRUE;
}

// A PEIM that registered for shadowing, loaded again from its file into pages of permanent memory that
// the foundation gives as AllocatePages would, and relocated there.
BOOLEAN LoadShadowTe(void *, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 *EntryPoint, const char **Reason) {
  Print("Shadowing \"%s\", which registered for it: its TE section, %u bytes at 0x%08X, loaded again into "
        "permanent memory\n",
        NameOf(Peim), Peim->TeLength, reinterpret_cast<UINT32>(Peim->Te));
  const UINT32 Needed = TeLoadAreaNeeded(Peim->Te, Peim->TeLength);
  const UINT32 Pages = (Needed + PageSize - 1) / PageSize;
  void *Memory = nullptr;
  const EFI_STATUS Status =
      Needed == 0 ? EFI_LOAD_ERROR : PeiFoundationAllocatePages(mDispatcher.Foundation, Pages, &Memory);
  const UINT32 Area = reinterpret_cast<UINT32>(Memory);
  Check(Status == EFI_SUCCESS, "AllocatePages(%u pages) for it = %r, at 0x%08X", Pages, Status, Area);
  if (EFI_ERROR(Status) || mImageCount >= PEI_DISPATCHER_MAX_PEIMS) {
    *Reason = EFI_ERROR(Status) ? "no pages of permanent memory for it" : "no room is left for another image";
    return FALSE;
  }
  if (!TeLoadImage(Peim->Te, Peim->TeLength, Area, Pages * PageSize, &mImages[mImageCount], Reason)) {
    Print("REFUSED: not a valid IA32 TE image: %s\n", *Reason);
    Check(false, "\"%s\" is a valid IA32 TE image", NameOf(Peim));
    return FALSE;
  }
  const TE_LOADED_IMAGE &Image = mImages[mImageCount];
  Print("Loaded with its header at 0x%08X (image base 0x%08X to 0x%08X), entry point 0x%08X\n", Image.HeaderAddress,
        Image.RuntimeBase, Image.ImageEnd, Image.EntryPoint);
  const UINT32 MemoryEnd = HarnessLayout::PermanentMemory + HarnessLayout::PermanentMemorySize;
  Check(Image.RuntimeBase >= HarnessLayout::PermanentMemory && Image.ImageEnd <= MemoryEnd &&
            Area % PageSize == 0 && Image.ImageEnd <= Area + Pages * PageSize,
        "it lies in those pages of permanent memory, not in the image load area, %u base relocations applied",
        Image.RelocationsApplied);
  HarnessReport::Detail("expected 0x%08X to 0x%08X inside 0x%08X to 0x%08X", Image.RuntimeBase, Image.ImageEnd, Area,
                        Area + Pages * PageSize);
  mShadowing = true;
  *EntryPoint = Loaded(Peim);
  return TRUE;
}

EFI_STATUS CallEntryPoint(void *, PEI_FOUNDATION *Foundation, const PEI_PEIM *Peim, EFI_PEIM_ENTRY_POINT2 EntryPoint) {
  const UINT32 Loaded = mLoadingImage;
  const bool Shadowing = mShadowing;
  EFI_STATUS Status = EFI_SUCCESS;
  StackRecords::Measured(Shadowing ? "the entry point, shadowed" : "the entry point", [&] {
    Status = PeiFoundationDispatch(Foundation, EntryPoint, const_cast<EFI_FFS_FILE_HEADER *>(Peim->File));
  });
  // Only the module is known to refuse in place; any other PEIM, and every shadowed entry, is expected to
  // succeed. In place, the module's first entry asks to be shadowed (RegisterForShadow's status) or refuses.
  const EFI_STATUS Expected = IsModule(Peim) && !Shadowing ? mExpectedEntryStatus : EFI_SUCCESS;
  if (Expected == EFI_SUCCESS) {
    Check(Status == EFI_SUCCESS, Shadowing ? "the shadowed entry point of \"%s\" returned %r"
                                           : "the entry point of \"%s\" returned %r",
          NameOf(Peim), Status);
  } else {
    Check(Status == Expected, "the entry point of \"%s\" returned %r (expected %r)", NameOf(Peim), Status, Expected);
  }
  if (Shadowing && mShadowedModule < 0 && IsModule(Peim)) {
    mShadowedModule = static_cast<INT32>(Loaded);
  } else if (!Shadowing && mModule < 0 && IsModule(Peim)) {
    mModule = static_cast<INT32>(Loaded);
  }
  return Status;
}

void ReportEvent(void *, const PEI_DISPATCH_EVENT *Event) {
  const PEI_PEIM *Peim = Event->Peim;
  switch (Event->Kind) {
    case PEI_DISPATCH_VOLUME_REFUSED:
      if (Event->FileName != nullptr) {
        Print("REFUSED: the firmware volume, at its file %g at offset 0x%X: %s\n", Event->FileName, Event->Offset,
              Event->Reason);
      } else {
        Print("REFUSED: the firmware volume: %s\n", Event->Reason);
      }
      break;
    case PEI_DISPATCH_FILE_REFUSED:
      Print("REFUSED: file %g at offset 0x%X: %s\n", Event->FileName, Event->Offset, Event->Reason);
      break;
    case PEI_DISPATCH_FILE_SKIPPED:
      if (Event->FileName != nullptr) {
        Print("Skipped: file %g at offset 0x%X: %s\n", Event->FileName, Event->Offset, Event->Reason);
      } else {
        Print("Skipped: the file at offset 0x%X: %s\n", Event->Offset, Event->Reason);
      }
      break;
    case PEI_DISPATCH_PEIM_FOUND: {
      CHAR8 Expression[160];
      if (Peim->Depex != nullptr) {
        DependencyExpressionToText(Peim->Depex, Peim->DepexLength, Expression, sizeof(Expression));
      }
      Print("PEIM %g \"%s\" at offset 0x%X: TE section of %u bytes, dependency expression %s\n", &Peim->Name,
            NameOf(Peim), Peim->Offset, Peim->TeLength, Peim->Depex != nullptr ? Expression : "(none)");
      break;
    }
    case PEI_DISPATCH_PEIM_DISPATCHED:
      Print("Dispatched \"%s\" (%g)\n", NameOf(Peim), &Peim->Name);
      break;
    case PEI_DISPATCH_PEIM_LOAD_REFUSED:
      Print("Not dispatched: \"%s\" (%g) could not be loaded\n", NameOf(Peim), &Peim->Name);
      break;
    case PEI_DISPATCH_PEIM_NEVER_DISPATCHED:
      Print("Never dispatched: \"%s\" (%g): its dependency expression stayed false\n", NameOf(Peim), &Peim->Name);
      break;
    case PEI_DISPATCH_PEIM_SHADOW_REGISTERED:
      Print("\"%s\" registered for shadowing: RegisterForShadow = %r%s\n", NameOf(Peim), Event->Status,
            mDispatcher.Foundation->PermanentMemoryInstalled ? "" : " (it runs again once permanent memory is installed)");
      break;
    case PEI_DISPATCH_PEIM_SHADOWED:
      Print("Dispatched \"%s\" (%g) again, shadowed into permanent memory\n", NameOf(Peim), &Peim->Name);
      break;
    case PEI_DISPATCH_PEIM_SHADOW_REFUSED:
      Print("Not shadowed: \"%s\" (%g) could not be loaded again: %s\n", NameOf(Peim), &Peim->Name, Event->Reason);
      Check(false, "\"%s\", registered for shadowing, was shadowed", NameOf(Peim));
      break;
  }
}

}  // namespace

namespace VolumeDispatch {

void RunInPlace(EFI_STATUS ExpectedEntryStatus) {
  mInPlace = true;
  mExpectedEntryStatus = ExpectedEntryStatus;
}

void Initialize(PEI_FOUNDATION *Foundation) {
  const PEI_DISPATCH_HOOKS Hooks = {nullptr, LoadTe, CallEntryPoint, ReportEvent, LoadShadowTe};
  EFI_STATUS Status = PeiDispatcherInitialize(&mDispatcher, Foundation, &Hooks);
  Check(Status == EFI_SUCCESS, "PEIM dispatcher set up = %r", Status);
}

bool DispatchVolume(UINT32 Base, UINT32 Available) {
  Print("Firmware volume in flash at 0x%08X (%u bytes of flash above it)\n", Base, Available);
  if (!PeiDispatcherAddVolume(&mDispatcher, reinterpret_cast<const void *>(Base), Available)) {
    return false;
  }
  PeiDispatcherRun(&mDispatcher);
  return true;
}

// Points into the static array, so the result stays valid after later images are loaded.
const TE_LOADED_IMAGE *DispatchedModule() { return mModule < 0 ? nullptr : &mImages[mModule]; }

bool ModuleInVolume() {
  for (UINTN Index = 0; Index < mDispatcher.PeimCount; Index++) {
    if (IsModule(&mDispatcher.Peims[Index])) {
      return true;
    }
  }
  return false;
}

const TE_LOADED_IMAGE *ShadowedModule() { return mShadowedModule < 0 ? nullptr : &mImages[mShadowedModule]; }

void CheckShadowAnswers(PEI_SERVICES_POINTER PeiServices) {
  const EFI_PEI_SERVICES *Services = *PeiServices;
  const PEI_PEIM *Module = nullptr;
  for (UINTN Index = 0; Index < mDispatcher.PeimCount && Module == nullptr; Index++) {
    Module = mDispatcher.Peims[Index].Shadowed ? &mDispatcher.Peims[Index] : nullptr;
  }
  if (Module != nullptr) {
    EFI_STATUS Status = Services->RegisterForShadow(const_cast<EFI_FFS_FILE_HEADER *>(Module->File));
    Check(Status == EFI_ALREADY_STARTED, "RegisterForShadow(\"%s\"'s file), now that it is shadowed = %r", NameOf(Module),
          Status);
    HarnessReport::Detail("expected %r", EFI_ALREADY_STARTED);
  }
  // The volume's header is no file of it.
  EFI_STATUS Status = Services->RegisterForShadow(reinterpret_cast<EFI_PEI_FILE_HANDLE>(HarnessLayout::FlashBase));
  Check(Status == EFI_NOT_FOUND, "RegisterForShadow(a handle that is no PEIM's file) = %r", Status);
  HarnessReport::Detail("expected %r", EFI_NOT_FOUND);
}

const char *ImageHolding(UINT32 Address, UINT32 *RuntimeBase) {
  for (UINT32 Index = 0; Index < mImageCount; Index++) {
    // ImageEnd is exclusive. When no image matches, *RuntimeBase is left unchanged, so callers
    // must test the returned name first.
    if (Address >= mImages[Index].RuntimeBase && Address < mImages[Index].ImageEnd) {
      *RuntimeBase = mImages[Index].RuntimeBase;
      return mImageNames[Index];
    }
  }
  return nullptr;
}

void Finish() {
  Print("\n== PEIMs ==\n");
  const UINTN Waiting = PeiDispatcherFinish(&mDispatcher);
  for (UINTN Index = 0; Index < mDispatcher.PeimCount; Index++) {
    const PEI_PEIM &Peim = mDispatcher.Peims[Index];
    Print("%g \"%s\": %s%s\n", &Peim.Name, NameOf(&Peim),
          Peim.State == PEI_PEIM_DISPATCHED    ? "dispatched"
          : Peim.State == PEI_PEIM_LOAD_REFUSED ? "refused by the loader"
                                                : "never dispatched",
          Peim.Shadowed ? ", then shadowed into permanent memory" : "");
    if (Peim.ShadowRequested) {
      Check(Peim.Shadowed, "\"%s\" registered for shadowing and was shadowed", NameOf(&Peim));
    }
  }
  Check(Waiting == 0, "no PEIM is left waiting (%u never dispatched)", Waiting);
}

}  // namespace VolumeDispatch
