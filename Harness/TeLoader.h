// Loads a TE (Terse Executable) image for IA32 into memory, at an address other than its ImageBase,
// and applies its base relocations. An image that is not a valid IA32 TE is refused with a reason.
#pragma once

#include <Base.h>
#include <Pi/PiTeImage.h>

struct TE_LOADED_IMAGE {
  UINT32 HeaderAddress;      // where the TE header now lies
  UINT32 RuntimeBase;        // what the RVAs are relative to: HeaderAddress + 40 - StrippedSize
  UINT64 LinkedBase;         // the ImageBase the image was linked for
  UINT32 ImageEnd;           // first address past the loaded sections
  UINT32 EntryPoint;         // absolute address of the entry point
  UINT32 SectionCount;
  UINT32 Subsystem;
  UINT32 StrippedSize;
  UINT32 RelocationsApplied; // 32-bit (HIGHLOW) fix-ups made
};

// Reads the TE header at File and checks what every loader needs of it: the signature, the IA32 machine,
// a section table inside the file (its end in *HeadersEnd) and a StrippedSize at least the header's.
bool TeReadHeader(const UINT8 *File, UINT32 FileSize, EFI_TE_IMAGE_HEADER *Header, UINT32 *HeadersEnd,
                  const char **Reason);

// What a loader tells of an image it placed with its RVAs relative to RuntimeBase: the header's facts and
// where the header, the sections' end and the entry point now lie.
TE_LOADED_IMAGE TeDescribeImage(const EFI_TE_IMAGE_HEADER &Header, UINT32 RuntimeBase, UINT32 ImageEnd,
                                UINT32 RelocationsApplied);

// Validates the TE file at File, copies it into the area [LoadArea, LoadArea + LoadAreaSize) with
// its sections at their RVAs, zeroes what the file does not hold, and relocates it. Returns false
// with *Reason set, having run nothing and applied no fix-up, when the file is not a valid IA32 TE image
// or does not fit; nothing outside the area is ever written, whatever LoadAreaSize says.
bool TeLoadImage(const UINT8 *File, UINT32 FileSize, UINT32 LoadArea, UINT32 LoadAreaSize, TE_LOADED_IMAGE *Image,
                 const char **Reason);

// The bytes of a load area that TeLoadImage surely fits the image at File into, wherever the area lies; 0
// when the header or the section table cannot be read.
UINT32 TeLoadAreaNeeded(const UINT8 *File, UINT32 FileSize);

// Whether Address lies in the loaded image, between its base and the end of its last section.
inline bool InLoadedImage(const TE_LOADED_IMAGE &Image, const void *Address) {
  const UINT32 Value = reinterpret_cast<UINT32>(Address);
  return Value >= Image.RuntimeBase && Value < Image.ImageEnd;
}
