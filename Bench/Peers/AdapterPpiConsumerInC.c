// The consumer written in C (AdapterPpiConsumerInC.h), compiled as C11 without a C library.
#include "AdapterPpiConsumerInC.h"

static const EFI_GUID AdapterPpiGuid = ADAPTER_PPI_GUID;
static const EFI_GUID TableHobGuid = STATIC_POINTER_TABLE_HOB_GUID;

EFI_STATUS CConsumerLocate(C_ADAPTER_PPI_CONSUMER *Consumer) {
  void *Ppi = NULL;
  EFI_STATUS Status =
      (*Consumer->PeiServices)->LocatePpi(Consumer->PeiServices, &AdapterPpiGuid, 0, &Consumer->Descriptor, &Ppi);
  Consumer->Ppi = (ADAPTER_PPI *)Ppi;
  return Status;
}

void CConsumerWriteRequest(C_ADAPTER_PPI_CONSUMER *Consumer, const UINT8 *Request) {
  UINTN Index;
  for (Index = 0; Index < PARAMETER_BLOCK_SIZE; Index++) {
    Consumer->Ppi->ParameterBlock[Index] = Request[Index];
  }
}

EFI_STATUS CConsumerClearFieldsUnsupported(C_ADAPTER_PPI_CONSUMER *Consumer, ADAPTER_PPI *Target) {
  return Consumer->Ppi->ClearFieldsUnsupported(Target);
}

EFI_STATUS CConsumerProgramPrmrr(C_ADAPTER_PPI_CONSUMER *Consumer) {
  return Consumer->Ppi->ProgramPrmrr(Consumer->Ppi);
}

EFI_STATUS CConsumerServiceUnsupported(C_ADAPTER_PPI_CONSUMER *Consumer) {
  return Consumer->Ppi->ServiceUnsupported();
}

static BOOLEAN SameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  const UINT8 *A = (const UINT8 *)First;
  const UINT8 *B = (const UINT8 *)Second;
  UINTN Index;
  for (Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (A[Index] != B[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

STATIC_POINTER_TABLE *CConsumerFindTable(void) {
  UINT64 Mm7 = CConsumerReadMm7();
  const EFI_HOB_GUID_TYPE *Hob;
  if ((Mm7 >> 32) != 0 || (UINT32)Mm7 < sizeof(EFI_HOB_GUID_TYPE)) {
    return NULL;
  }
  Hob = (const EFI_HOB_GUID_TYPE *)(UINTN)((UINT32)Mm7 - sizeof(EFI_HOB_GUID_TYPE));
  if (Hob->Header.HobType != EFI_HOB_TYPE_GUID_EXTENSION || Hob->Header.HobLength != STATIC_POINTER_TABLE_HOB_LENGTH ||
      !SameGuid(&Hob->Name, &TableHobGuid)) {
    return NULL;
  }
  return (STATIC_POINTER_TABLE *)(UINTN)(UINT32)Mm7;
}
