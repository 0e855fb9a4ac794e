// The check of the HOB around a table: which faults are reported, and which halt.
#include "StaticPointerTableFixture.h"

namespace {

struct ValidationCase {
  const char *What;
  bool NullTable;
  UINTN TableAddress;  // used when not zero, instead of a table in a HOB
  bool OtherGuid;
  UINT16 HobLength;
  std::string Report;
  bool Halts;
};

TEST_F(StaticPointerTableTest, ValidationReportsEachFaultAndHaltsOnlyOnTheGraveOnes) {
  const EFI_GUID OtherGuid = {0xA6A8D25B, 0xFAB2, 0x411A, {0x98, 0x77, 0xFE, 0x9F, 0xE4, 0x07, 0xC7, 0xBB}};
  const ValidationCase Cases[] = {
      {"a sound HOB", false, 0, false, 344, "", false},
      {"another length", false, 0, false, 352, LibraryReport("DoesGuidMatch && DoesSizeMatch"), false},
      {"another GUID", false, 0, true, 344, LibraryReport("DoesGuidMatch && DoesSizeMatch"), false},
      {"another GUID and length", false, 0, true, 200, LibraryReport("DoesGuidMatch && DoesSizeMatch"), true},
      {"a null table", true, 0, false, 0, LibraryReport("StaticPointerTable != ((void *) 0)"), true},
      {"a table whose HOB would be at 0", false, 24, false, 0, LibraryReport("StaticPointerTableHob != ((void *) 0)"),
       true},
  };
  for (const ValidationCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    UINT64 Storage[STATIC_POINTER_TABLE_HOB_LENGTH / 8 + 8] = {};
    auto *Hob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Storage);
    *Hob = {{EFI_HOB_TYPE_GUID_EXTENSION, Case.HobLength, 0}, Case.OtherGuid ? OtherGuid : gStaticPointerTableHobGuid};
    STATIC_POINTER_TABLE *Table = Case.NullTable          ? nullptr
                                  : Case.TableAddress != 0 ? reinterpret_cast<STATIC_POINTER_TABLE *>(Case.TableAddress)
                                                           : TableOf(Hob);
    Capture.ClearTranscripts();
    Capture.Machine().ReleaseDeadLoopAfter(2);
    const UINTN PausesBefore = Capture.Machine().PauseCount();

    ValidateStaticPointerTable(Table);

    EXPECT_EQ(Transcript(), Case.Report);
    EXPECT_EQ(Capture.Machine().PauseCount() > PausesBefore, Case.Halts);
  }
}

}  // namespace
