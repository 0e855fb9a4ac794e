#include "ApRendezvous.h"

#include "HarnessCpu.h"
#include "HarnessLayout.h"
#include "HarnessReport.h"
#include "MpServices.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::Print;

namespace {

struct READ_BACK {
  UINT32 Expected;   // processors that must meet at the rendezvous
  UINT32 Met;        // processors that reached it
  struct {
    UINT32 Ran;
    UINT32 SawEveryone;
    UINT64 Mm7;
    UINT16 TagWord;
  } Processor[HarnessLayout::MaxApplicationProcessors];
};
READ_BACK mReadBack;

// Under QEMU's TCG each PAUSE leaves the translated code, so this bound lasts a few seconds: far longer
// than processors that run together need to meet, short enough that processors run one after another
// fail the check instead of the boot's time limit.
constexpr UINT32 RendezvousSpins = 2000000u;

// Runs on every application processor: first a rendezvous that all of them must reach while the others
// wait (they only can if they run at the same time), then the tag word before any MMX instruction of
// its own, then MM7.
void ReadBackMm7(void *Argument) {
  READ_BACK *ReadBack = static_cast<READ_BACK *>(Argument);
  INT32 Self = HarnessMp::CurrentApplicationProcessor();
  if (Self < 0) {
    return;
  }
  __atomic_add_fetch(&ReadBack->Met, 1u, __ATOMIC_SEQ_CST);
  UINT32 SawEveryone = 0;
  for (UINT32 Spin = 0; Spin < RendezvousSpins; Spin++) {
    if (__atomic_load_n(&ReadBack->Met, __ATOMIC_SEQ_CST) == ReadBack->Expected) {
      SawEveryone = 1;
      break;
    }
    HarnessCpu::Pause();
  }
  UINT16 TagWord = HarnessCpu::FpuTagWord();
  UINT64 Mm7 = HarnessCpu::StoreMm7();
  ReadBack->Processor[Self].TagWord = TagWord;
  ReadBack->Processor[Self].Mm7 = Mm7;
  ReadBack->Processor[Self].SawEveryone = SawEveryone;
  __atomic_store_n(&ReadBack->Processor[Self].Ran, 1u, __ATOMIC_SEQ_CST);
}

}  // namespace

void ReportBroadcast(const TE_LOADED_IMAGE &Image, bool MpAnswersError) {
  Print("\n== MM7 on every processor ==\n");
  const UINT32 Processors = HarnessMp::ProcessorCount();
  Print("Processors: %u (the boot processor and %u application processors)\n", Processors,
        Processors > 0 ? Processors - 1 : 0);
  const UINT64 BspMm7 = HarnessCpu::StoreMm7();
  Print("Boot processor         MM7 = 0x%016llX\n", BspMm7);
  const bool Called = Check(HarnessMp::StartupCount() >= 1, "the module called StartupAllAPs");
  Detail("expected a call, seen none");
  if (Called) {
    const HarnessMp::STARTUP_RECORD &Broadcast = HarnessMp::Startup(0);
    Check(InLoadedImage(Image, reinterpret_cast<void *>(Broadcast.Procedure)) && !Broadcast.SingleThread,
          "with a procedure of its own (0x%08X), all processors at once",
          reinterpret_cast<UINT32>(Broadcast.Procedure));
    Detail("expected a procedure from 0x%08X to 0x%08X, SingleThread FALSE; seen SingleThread %u", Image.RuntimeBase,
           Image.ImageEnd, static_cast<UINT32>(Broadcast.SingleThread));
    if (Processors <= 1) {
      const EFI_STATUS Expected = MpAnswersError ? HarnessMp::BrokenAnswer : EFI_NOT_STARTED;
      Check(Broadcast.Status == Expected, "StartupAllAPs without application processors = %r", Broadcast.Status);
      Detail("expected %r", Expected);
    } else {
      const EFI_STATUS Expected = MpAnswersError ? HarnessMp::BrokenAnswer : EFI_SUCCESS;
      Check(Broadcast.Status == Expected && Broadcast.ProcessorsRun == Processors - 1,
            "StartupAllAPs = %r, ran on %u application processors", Broadcast.Status, Broadcast.ProcessorsRun);
      Detail("expected %r, run on %u", Expected, Processors - 1);
      Print("Stack the module's procedure used on an application processor: %u bytes at most\n",
            Broadcast.DeepestStack);
    }
  }
  if (Processors <= 1) {
    return;
  }

  mReadBack.Expected = Processors - 1;
  EFI_STATUS Status =
      HarnessMp::Ppi()->StartupAllAPs(nullptr, HarnessMp::Ppi(), ReadBackMm7, FALSE, 0, &mReadBack);
  Check(Status == EFI_SUCCESS, "read-back on every application processor = %r", Status);
  Detail("expected %r", EFI_SUCCESS);
  // One line for each processor, in the order of their APIC IDs: what it read and whether that is right.
  for (UINT32 Index = 0; Index < HarnessMp::ArrivedCount(); Index++) {
    const auto &Result = mReadBack.Processor[Index];
    const bool Ran = Result.Ran == 1;
    Check(Ran && Result.Mm7 == BspMm7 && Result.TagWord == 0xFFFF && Result.SawEveryone == 1,
          "application processor %u (APIC ID %u): MM7 0x%016llX equals the boot processor's, x87 tag word 0x%04X "
          "(no MMX state), ran alongside all the others",
          Index + 1, HarnessMp::ApicIdOf(Index), Result.Mm7, Result.TagWord);
    if (!Ran) {
      Detail("the read-back never ran there");
      continue;
    }
    if (Result.Mm7 != BspMm7) {
      Detail("expected MM7 0x%016llX, seen 0x%016llX", BspMm7, Result.Mm7);
    }
    if (Result.TagWord != 0xFFFF) {
      Detail("expected the x87 tag word 0xFFFF (every register empty), seen 0x%04X", Result.TagWord);
    }
    if (Result.SawEveryone != 1) {
      Detail("expected all %u application processors at the rendezvous at once; this one waited in vain",
             Processors - 1);
    }
  }
}
