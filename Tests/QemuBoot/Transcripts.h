// What the module writes on a UART in the harness's scenario, line by line as it is transmitted.
#pragma once

#include <string>

namespace Transcripts {

inline const std::string EntryLine = "[CORVALE] CorvaleEntryPoint ENTRY\r\n";

inline std::string ProgramPrmrrLines(const std::string &StatusName) {
  return "[CORVALE] _ProgramPrmrr BEGIN\r\n[CORVALE] _ProgramPrmrr END Status: " + StatusName + "\r\n";
}

inline const std::string MigrationLines =
    "Reload MM7 with new pointer: 400050 => 800050\r\n"
    "Migration pointer type 1: 401000 => 801000\r\n"
    "Migration pointer type 4: 402000 => 802000\r\n"
    "Migration pointer type 9: 0 => 809000\r\n"
    "Migration pointer type F: 403000 => 0\r\n";

inline const std::string SyncLine = "Sync MM7: 800050\r\n";

inline const std::string WithProviderCalls =
    ProgramPrmrrLines("Not Found") + ProgramPrmrrLines("Success") + ProgramPrmrrLines("Unsupported");
inline const std::string WithoutProviderCalls =
    ProgramPrmrrLines("Not Found") + ProgramPrmrrLines("Not Found") + ProgramPrmrrLines("Not Found");

// Run in place from read-only flash, the entry registers for shadowing and the table's play goes on; the
// shadowed instance enters after permanent memory, and the consumer finds the adapter PPI then.
inline const std::string InPlaceTranscript = EntryLine + MigrationLines + SyncLine + EntryLine + WithProviderCalls;

// In place under a foundation without RegisterForShadow the entry refuses, and the table's play goes on alone.
inline const std::string InPlaceRefusalLine =
    "[CORVALE] CorvaleEntryPoint: image not writable, adapter PPI not installed\r\n";
inline const std::string InPlaceRefusalTranscript = EntryLine + InPlaceRefusalLine + MigrationLines + SyncLine;

// Dispatched first after permanent memory, the module's notification runs inside its constructor, before MM7
// is loaded there (it still holds the 0 of reset); nothing filled the table. Its HOB follows the pool
// module's in the list.
inline const std::string AfterMemoryReloadLine = "Reload MM7 with new pointer: 0 => 800080\r\n";
inline const std::string AfterMemorySyncLine = "Sync MM7: 800080\r\n";

// The provider comes after permanent memory: the second and third calls follow the migration.
inline const std::string ProviderLateTranscript = EntryLine + ProgramPrmrrLines("Not Found") + MigrationLines +
                                                  SyncLine + ProgramPrmrrLines("Success") +
                                                  ProgramPrmrrLines("Unsupported");

// Everything at levels 2 and 3 (error and informational messages).
inline const std::string FullTranscript = EntryLine + WithProviderCalls + MigrationLines + SyncLine;

}  // namespace Transcripts
