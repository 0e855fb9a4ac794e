#include "ConsumerPlay.h"

#include <ByteAccess.h>
#include <Ppi/AdapterPpi.h>

#include "HarnessReport.h"
#include "HobPrinting.h"
#include "ReservedMemoryProvider.h"
#include "StackRecords.h"

using HarnessReport::Check;
using HarnessReport::Detail;
using HarnessReport::DetailDifferences;
using HarnessReport::DetailNotAll;
using HarnessReport::Print;

namespace {

constexpr EFI_GUID AdapterPpiGuid = ADAPTER_PPI_GUID;

ADAPTER_PPI *LocateAdapter(PEI_SERVICES_POINTER PeiServices) {
  void *Ppi = nullptr;
  EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, &AdapterPpiGuid, 0, nullptr, &Ppi);
  Check(Status == EFI_SUCCESS && Ppi != nullptr, "LocatePpi(adapter PPI) = %r, PPI at 0x%08X", Status,
        reinterpret_cast<UINT32>(Ppi));
  return Status == EFI_SUCCESS ? static_cast<ADAPTER_PPI *>(Ppi) : nullptr;
}

// Steps of 7, cut to a byte, make neighbouring bytes differ, so a shifted or partial copy shows
// up. Seed 0x11 gives 0x11, 0x18, 0x1F and so on.
void FillRequest(ADAPTER_PPI *Adapter, UINT8 Seed) {
  for (UINTN Index = 0; Index < PARAMETER_BLOCK_SIZE; Index++) {
    Adapter->ParameterBlock[Index] = static_cast<UINT8>(Seed + Index * 7);
  }
}

ADAPTER_PPI *mAdapter;  // the adapter PPI the consumer located

// The whole adapter PPI as bytes: its head, its parameter block and its three service addresses.
struct PPI_BYTES {
  UINT8 Bytes[sizeof(ADAPTER_PPI)];
};

PPI_BYTES BytesOf(const ADAPTER_PPI *Adapter) {
  PPI_BYTES Copy;
  ByteAccess::Copy(Copy.Bytes, Adapter, sizeof(ADAPTER_PPI));
  return Copy;
}

struct PPI_FIELD {
  UINTN Offset;
  const char *Name;
};
constexpr PPI_FIELD mPpiFields[] = {
    {offsetof(ADAPTER_PPI, Head), "the head"},
    {offsetof(ADAPTER_PPI, ParameterBlock), "the parameter block"},
    {offsetof(ADAPTER_PPI, ClearFieldsUnsupported), "ClearFieldsUnsupported's address"},
    {offsetof(ADAPTER_PPI, ProgramPrmrr), "_ProgramPrmrr's address"},
    {offsetof(ADAPTER_PPI, ServiceUnsupported), "ServiceUnsupported's address"},
};

const PPI_FIELD &FieldHolding(UINTN Offset) {
  UINTN Found = 0;
  for (UINTN Index = 0; Index < sizeof(mPpiFields) / sizeof(mPpiFields[0]); Index++) {
    if (mPpiFields[Index].Offset <= Offset) {
      Found = Index;
    }
  }
  return mPpiFields[Found];
}

// Checks that after the call After the whole PPI holds Expected, and names each byte that it does not.
void CheckWholePpi(const ADAPTER_PPI *Adapter, const PPI_BYTES &Expected, const char *After) {
  constexpr UINTN Shown = 8;
  const PPI_BYTES Seen = BytesOf(Adapter);
  UINTN Differing = 0;
  for (UINTN Offset = 0; Offset < sizeof(ADAPTER_PPI); Offset++) {
    Differing += Seen.Bytes[Offset] != Expected.Bytes[Offset] ? 1 : 0;
  }
  Check(Differing == 0, "the whole adapter PPI (head, block, service addresses) is as expected after %s%s", After,
        Differing == 0 ? "" : ":");
  UINTN Listed = 0;
  for (UINTN Offset = 0; Offset < sizeof(ADAPTER_PPI) && Listed < Shown; Offset++) {
    if (Seen.Bytes[Offset] != Expected.Bytes[Offset]) {
      const PPI_FIELD &Field = FieldHolding(Offset);
      Detail("PPI byte %u (%s, byte %u): expected 0x%02X, seen 0x%02X", Offset, Field.Name, Offset - Field.Offset,
             Expected.Bytes[Offset], Seen.Bytes[Offset]);
      Listed++;
    }
  }
  if (Differing > Listed) {
    Detail("and %u bytes more", Differing - Listed);
  }
}

// Calls one service of the adapter PPI on a freshly painted stack and checks the whole PPI afterwards:
// Expected is what it must hold then.
template <typename CALL>
EFI_STATUS CallService(ADAPTER_PPI *Adapter, const char *During, const PPI_BYTES &Expected, CALL Call) {
  EFI_STATUS Status = EFI_SUCCESS;
  StackRecords::Measured(During, [&] { Status = Call(); });
  CheckWholePpi(Adapter, Expected, During);
  return Status;
}

// _ProgramPrmrr changes nothing of the adapter PPI.
EFI_STATUS CallProgramPrmrr(ADAPTER_PPI *Adapter, const char *During) {
  return CallService(Adapter, During, BytesOf(Adapter), [Adapter] { return Adapter->ProgramPrmrr(Adapter); });
}

// The provider's part: it installs its PPI (when the scenario has one), and the consumer calls _ProgramPrmrr
// again with the request it made first and once more with another.
void PlayProvider(PEI_SERVICES_POINTER PeiServices, const SCENARIO_OPTIONS &Options) {
  ADAPTER_PPI *Adapter = mAdapter;
  RESERVED_MEMORY_PROVIDER *Provider = ReservedMemoryProvider();
  UINT8 FirstRequest[PARAMETER_BLOCK_SIZE];
  FillRequest(Adapter, 0x11);
  ByteAccess::Copy(FirstRequest, Adapter->ParameterBlock, PARAMETER_BLOCK_SIZE);
  EFI_STATUS Status;
  if (Options.ProviderPresent) {
    Status = InstallReservedMemoryProvider(PeiServices);
    Check(Status == EFI_SUCCESS, "the provider installs the reserved-memory PPI = %r", Status);
    Detail("expected %r", EFI_SUCCESS);
  } else {
    Print("The reserved-memory provider is absent in this scenario.\n");
  }
  Status = CallProgramPrmrr(Adapter, "_ProgramPrmrr after the provider installed its PPI");
  if (Options.ProviderPresent) {
    Check(Status == EFI_SUCCESS, "_ProgramPrmrr after the provider installed its PPI = %r (the status of Program)",
          Status);
    Detail("expected %r, what Program returns", EFI_SUCCESS);
    Check(Provider->ProgramCalls == 1 && Provider->LastThis == &Provider->Ppi,
          "Program was called once, with the provider's own PPI (%u calls)", Provider->ProgramCalls);
    Detail("expected 1 call with 0x%08X, seen %u, the last with 0x%08X", reinterpret_cast<UINT32>(&Provider->Ppi),
           Provider->ProgramCalls, reinterpret_cast<UINT32>(Provider->LastThis));
    Check(ByteAccess::Same(Provider->Ppi.ParameterBlock, FirstRequest, PARAMETER_BLOCK_SIZE) &&
              ByteAccess::Same(Provider->BlockAtFirstCall, FirstRequest, PARAMETER_BLOCK_SIZE),
          "the provider's parameter block equals the consumer's, byte for byte, when Program runs");
    DetailDifferences("when Program ran, its block", FirstRequest, Provider->BlockAtFirstCall, PARAMETER_BLOCK_SIZE);
    DetailDifferences("now, its block", FirstRequest, Provider->Ppi.ParameterBlock, PARAMETER_BLOCK_SIZE);
  } else {
    Check(Status == EFI_NOT_FOUND, "_ProgramPrmrr with the provider still absent = %r (expected %r)", Status,
          EFI_NOT_FOUND);
  }

  FillRequest(Adapter, 0xC3);
  Status = CallProgramPrmrr(Adapter, "_ProgramPrmrr once more");
  if (Options.ProviderPresent) {
    Check(Status == EFI_UNSUPPORTED, "_ProgramPrmrr once the provider was located = %r (expected %r)", Status,
          EFI_UNSUPPORTED);
    Check(Provider->ProgramCalls == 1, "Program was not called again");
    Detail("expected 1 call in all, seen %u", Provider->ProgramCalls);
    Check(ByteAccess::Same(Provider->Ppi.ParameterBlock, FirstRequest, PARAMETER_BLOCK_SIZE),
          "the provider's block still holds the first request although the consumer's changed");
    DetailDifferences("its block", FirstRequest, Provider->Ppi.ParameterBlock, PARAMETER_BLOCK_SIZE);
    Check(Provider->Ppi.Head[0] == RESERVED_MEMORY_PROVIDER_HEAD_LOW &&
              Provider->Ppi.Head[1] == RESERVED_MEMORY_PROVIDER_HEAD_HIGH,
          "the provider's head is unchanged");
    Detail("expected 0x%08X%08X, seen 0x%08X%08X", RESERVED_MEMORY_PROVIDER_HEAD_HIGH, RESERVED_MEMORY_PROVIDER_HEAD_LOW,
           Provider->Ppi.Head[1], Provider->Ppi.Head[0]);
    PrintBlock("The provider's parameter block", Provider->Ppi.ParameterBlock);
  } else {
    Check(Status == EFI_NOT_FOUND, "_ProgramPrmrr, third call without a provider = %r (expected %r)", Status,
          EFI_NOT_FOUND);
  }
}

}  // namespace

void PlayConsumer(PEI_SERVICES_POINTER PeiServices, const TE_LOADED_IMAGE &Image, const SCENARIO_OPTIONS &Options,
                  bool AfterMemory) {
  Print(AfterMemory ? "\n== Consumer of the adapter PPI, after permanent memory ==\n"
                    : "\n== Consumer of the adapter PPI ==\n");
  ADAPTER_PPI *Adapter = LocateAdapter(PeiServices);
  if (Adapter == nullptr) {
    return;
  }
  Check(InLoadedImage(Image, Adapter), "the adapter PPI lies in the module's image");
  Detail("expected 0x%08X to 0x%08X, seen 0x%08X", Image.RuntimeBase, Image.ImageEnd, reinterpret_cast<UINT32>(Adapter));
  Check(Adapter->Head[0] == 1 && Adapter->Head[1] == 0, "its head holds the 64-bit value 1 (0x%08X%08X)",
        Adapter->Head[1], Adapter->Head[0]);
  Check(ByteAccess::All(Adapter->ParameterBlock, PARAMETER_BLOCK_SIZE, 0), "its parameter block is all zero after the entry");
  DetailNotAll("block", Adapter->ParameterBlock, PARAMETER_BLOCK_SIZE, 0);
  Check(InLoadedImage(Image, reinterpret_cast<void *>(Adapter->ClearFieldsUnsupported)) &&
            InLoadedImage(Image, reinterpret_cast<void *>(Adapter->ProgramPrmrr)) &&
            InLoadedImage(Image, reinterpret_cast<void *>(Adapter->ServiceUnsupported)),
        "its three services (0x%08X, 0x%08X, 0x%08X) lie in the relocated image",
        reinterpret_cast<UINT32>(Adapter->ClearFieldsUnsupported), reinterpret_cast<UINT32>(Adapter->ProgramPrmrr),
        reinterpret_cast<UINT32>(Adapter->ServiceUnsupported));
  Detail("expected 0x%08X to 0x%08X", Image.RuntimeBase, Image.ImageEnd);

  FillRequest(Adapter, 0x11);
  EFI_STATUS Status = CallProgramPrmrr(Adapter, "_ProgramPrmrr before the provider exists");
  Check(Status == EFI_NOT_FOUND, "_ProgramPrmrr before the reserved-memory provider exists = %r (expected %r)", Status,
        EFI_NOT_FOUND);
  mAdapter = Adapter;
  if (Options.ProviderLate && !AfterMemory) {
    Print("The reserved-memory provider installs its PPI only after permanent memory in this scenario.\n");
  } else {
    PlayProvider(PeiServices, Options);
  }

  ByteAccess::Fill(Adapter->ParameterBlock, PARAMETER_BLOCK_SIZE, 0xFF);
  PPI_BYTES AfterClearing = BytesOf(Adapter);
  ByteAccess::Fill(AfterClearing.Bytes + offsetof(ADAPTER_PPI, ParameterBlock) + PARAMETER_BLOCK_CLEARED_FIELD_1, 8, 0);
  ByteAccess::Fill(AfterClearing.Bytes + offsetof(ADAPTER_PPI, ParameterBlock) + PARAMETER_BLOCK_CLEARED_FIELD_2, 8, 0);
  Status = CallService(Adapter, "ClearFieldsUnsupported", AfterClearing,
                       [Adapter] { return Adapter->ClearFieldsUnsupported(Adapter); });
  Check(Status == EFI_UNSUPPORTED, "ClearFieldsUnsupported = %r", Status);
  Detail("expected %r", EFI_UNSUPPORTED);
  bool Cleared = ByteAccess::All(Adapter->ParameterBlock + PARAMETER_BLOCK_CLEARED_FIELD_1, 8, 0) &&
                 ByteAccess::All(Adapter->ParameterBlock + PARAMETER_BLOCK_CLEARED_FIELD_2, 8, 0);
  bool Kept = ByteAccess::All(Adapter->ParameterBlock, PARAMETER_BLOCK_CLEARED_FIELD_1, 0xFF) &&
              ByteAccess::All(Adapter->ParameterBlock + PARAMETER_BLOCK_CLEARED_FIELD_1 + 8,
                       PARAMETER_BLOCK_CLEARED_FIELD_2 - PARAMETER_BLOCK_CLEARED_FIELD_1 - 8, 0xFF) &&
              Adapter->Head[0] == 1 && Adapter->Head[1] == 0;
  Check(Cleared && Kept, "it cleared block bytes 16-23 and 80-87 and nothing else");
  DetailDifferences("block", AfterClearing.Bytes + offsetof(ADAPTER_PPI, ParameterBlock), Adapter->ParameterBlock,
                    PARAMETER_BLOCK_SIZE);
  Status = CallService(Adapter, "ServiceUnsupported", BytesOf(Adapter), [Adapter] { return Adapter->ServiceUnsupported(); });
  Check(Status == EFI_UNSUPPORTED, "ServiceUnsupported = %r", Status);
  Detail("expected %r", EFI_UNSUPPORTED);
}

void CheckNoAdapterPpi(PEI_SERVICES_POINTER PeiServices, const char *When, const char *Why) {
  Print("\n== Consumer of the adapter PPI%s ==\n", When);
  void *Ppi = nullptr;
  EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, &AdapterPpiGuid, 0, nullptr, &Ppi);
  Check(Status == EFI_NOT_FOUND && Ppi == nullptr, "LocatePpi(adapter PPI) = %r, as expected: %s", Status, Why);
  Detail("expected %r and no PPI, seen the PPI at 0x%08X", EFI_NOT_FOUND, reinterpret_cast<UINT32>(Ppi));
}

void PlayConsumerAfterMemory(PEI_SERVICES_POINTER PeiServices, const SCENARIO_OPTIONS &Options) {
  if (mAdapter == nullptr) {
    return;
  }
  Print("\n== Consumer of the adapter PPI, after permanent memory ==\n");
  PlayProvider(PeiServices, Options);
}
