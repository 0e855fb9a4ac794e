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
  // The listed members share one function type that can be called without arguments, which lets a
  // single loop fetch and call them all.
  for (EFI_PEI_UNUSED_SERVICE Member :
       {Services->GetBootMode, Services->SetBootMode, Services->FfsFindNextVolume, Services->FfsFindNextFile,
        Services->FfsFindSectionData, Services->InstallPeiMemory, Services->AllocatePages, Services->AllocatePool,
        Services->CopyMem, Services->SetMem, Services->ReportStatusCode, Services->ResetSystem,
        Services->FfsFindFileByName, Services->FfsGetFileInfo, Services->FfsGetVolumeInfo,
        Services->RegisterForShadow, Services->FindSectionData3, Services->FfsGetFileInfo2, Services->ResetSystem2,
        Services->FreePages}) {
    // Stops the test here, because calling a null member on the next line would crash it.
    ASSERT_NE(Member, nullptr);
    EXPECT_EQ(Member(), EFI_UNSUPPORTED);
  }
  // Tested apart from the loop because ReInstallPpi takes real arguments; the descriptor's flags
  // and GUID are well formed.
  const EFI_PEI_PPI_DESCRIPTOR Descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                             &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI_GUID, nullptr};
  EXPECT_EQ(Services->ReInstallPpi(Pei.PeiServices(), &Descriptor, &Descriptor), EFI_UNSUPPORTED);
}

}  // namespace
