// The names that %r prints, as the tests expect them: the warnings 0 to 5, then the errors 1 to 33 (bit 31
// set). Written here once, apart from the engine's own table, for the reference model and the tests.
#pragma once

namespace StatusNames {

inline constexpr const char *Warnings[] = {"Success",           "Warning Unknown Glyph",    "Warning Delete Failure",
                                           "Warning Write Failure", "Warning Buffer Too Small", "Warning Stale Data"};
inline constexpr const char *Errors[] = {
    "Load Error",         "Invalid Parameter", "Unsupported",     "Bad Buffer Size", "Buffer Too Small",
    "Not Ready",          "Device Error",      "Write Protected", "Out of Resources", "Volume Corrupt",
    "Volume Full",        "No Media",          "Media changed",   "Not Found",        "Access Denied",
    "No Response",        "No mapping",        "Time out",        "Not started",      "Already started",
    "Aborted",            "ICMP Error",        "TFTP Error",      "Protocol Error",   "Incompatible Version",
    "Security Violation", "CRC Error",         "End of Media",    "Reserved (29)",    "Reserved (30)",
    "End of File",        "Invalid Language",  "Compromised Data"};
static_assert(sizeof(Warnings) / sizeof(Warnings[0]) == 6 && sizeof(Errors) / sizeof(Errors[0]) == 33);

}  // namespace StatusNames
