// Preparing a TE image to run in place, where it lies in a memory-mapped volume: its base relocations
// applied for the address its header will have there, and its ImageBase set to the base it then runs
// at (the header's address + 40 - StrippedSize). Host code, for FfsBuild.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FfsImage {

// Where the TE image Te (Length bytes) runs when its header lies at HeaderAddress: its base (the header
// + 40 - StrippedSize) in Base, and in Alignment the alignment that its sections need there, which a TE
// header does not keep: the largest power of two, up to 4 KiB, that every section's RVA is a multiple
// of. Refused with Error when it is no TE image, cannot run where it lies (a section whose bytes are not
// at its RVA in the file, or whose memory the file does not hold) or would have its base below address 0.
bool TeRunsAt(const uint8_t *Te, size_t Length, uint64_t HeaderAddress, uint64_t &Base, uint32_t &Alignment,
              std::string &Error);

// Rebases the TE image Te (Length bytes, changed in place) for its header at HeaderAddress. Refused with
// Error, Te unchanged, for what TeRunsAt refuses, and when it has to move but has no base relocations, or
// holds a relocation other than 32-bit addresses or one outside the image. The caller keeps the image's file below 4 GiB.
bool RebaseTe(uint8_t *Te, size_t Length, uint64_t HeaderAddress, std::string &Error);

// The raw section (type 0x19) to put before a TE section whose section header would begin at DataOffset
// of a file's data, so that the TE image's base (its header + 40 - StrippedSize) falls on an Alignment
// boundary of the data: empty when it does already. Refused when StrippedSize is no multiple of 4.
bool TeAlignmentPad(uint32_t DataOffset, const std::vector<uint8_t> &Te, uint32_t Alignment,
                    std::vector<uint8_t> &Pad, std::string &Error);

}  // namespace FfsImage
