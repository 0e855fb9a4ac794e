// The services table as modules find it: its header, and the members that this foundation leaves out.
#include <HostPeiFoundation.h>
#include <Ppi/MemoryDiscovered.h>

#include <gtest/gtest.h>

namespace {

TEST(ServicesTable, CarriesItsSignatureAndSize) {
  Bench::HostPeiFoundation Pei;
  EXPECT_EQ(Pei.Services()->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  // The size covers the whole table with all its service pointers, not just the Hdr it is stored
  // in.
  EXPECT_EQ(Pei.Services()->Hdr.HeaderSize, sizeof(EFI_PEI_SERVICES));
}

TEST(ServicesTable, MembersTheModuleNeverCallsAnswerUnsupported) {
  Bench::HostPeiFoundation Pei;
  const EFI_PEI_SERVICES *Services = Pei.Services();
  for (EFI_PEI_UNUSED_SERVICE Member :
       {Services->GetBootMode, Services->SetBootMode, Services->FfsFindNextVolume, Services->FfsFindNextFile,
        Services->FfsFindSectionData, Services->InstallPeiMemory, Services->AllocatePages, Services->AllocatePool,
        Services->CopyMem, Services->SetMem, Services->ReportStatusCode, Services->ResetSystem,
        Services->FfsFindFileByName, Services->FfsGetFileInfo, Services->FfsGetVolumeInfo, Services->FindSectionData3, Services->FfsGetFileInfo2, Services->ResetSystem2,
        Services->FreePages}) {
    ASSERT_NE(Member, nullptr);
    EXPECT_EQ(Member(), EFI_UNSUPPORTED);
  }
  const EFI_PEI_PPI_DESCRIPTOR Descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                             &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, nullptr};
  EXPECT_EQ(Services->ReInstallPpi(Pei.PeiServices(), &Descriptor, &Descriptor), EFI_UNSUPPORTED);
}

// RegisterForShadow finds the foundation through the pointer below the IDT; without a dispatcher it knows no
// file.
TEST(ServicesTable, RegisterForShadowWithoutADispatcherKnowsNoFile) {
  Bench::HostPeiFoundation Pei;
  EXPECT_EQ(Pei.Services()->Hdr.Revision, (1u << 16) | 70u);
  EXPECT_EQ(Pei.Services()->RegisterForShadow(Pei.DefaultFileHandle()), EFI_NOT_FOUND);
}

// A table older than PI 1.0 ends with PciCfg: its header says so and nothing is offered after it, also once
// the services have moved into permanent memory.
TEST(ServicesTable, ARevisionBeforePi10EndsWithPciCfg) {
  Bench::HostPeiFoundation Pei;
  Pei.Migration().MoveServices = TRUE;
  PeiFoundationSetServicesRevision(Pei.Foundation(), PEI_FOUNDATION_PRE_PI_SERVICES_REVISION);
  for (int Moved = 0; Moved < 2; ++Moved) {
    const EFI_PEI_SERVICES *Services = Pei.Services();
    EXPECT_EQ(Services->Hdr.Revision, 91u);
    EXPECT_LT(Services->Hdr.Revision, PEI_SERVICES_REVISION_PI_1_0);
    EXPECT_EQ(Services->Hdr.HeaderSize, offsetof(EFI_PEI_SERVICES, FfsFindFileByName));
    EXPECT_EQ(Services->RegisterForShadow, nullptr);
    EXPECT_EQ(Services->FreePages, nullptr);
    EXPECT_NE(Services->ResetSystem, nullptr);
    if (Moved == 0) {
      ASSERT_EQ(Pei.InstallPermanentMemory(), EFI_SUCCESS);
    }
  }
}

}  // namespace
