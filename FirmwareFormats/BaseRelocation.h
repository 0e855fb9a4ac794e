// Where a 32-bit (HIGHLOW) base relocation applies its fix-up, and whether it may: the one rule of the
// converter that makes TE images and of the loader that runs them, so that the converter accepts no
// relocation that the loader would refuse. Freestanding, like the loader.
#pragma once

#include <Base.h>

enum BASE_RELOCATION_PLACE : UINT8 {
  BASE_RELOCATION_IN_IMAGE,            // the fix-up's 4 bytes lie in the image, outside the relocation data
  BASE_RELOCATION_OUTSIDE_IMAGE,       // they do not all lie in [ImageStart, ImageEnd)
  BASE_RELOCATION_WRAPS,               // the block's page and the entry's offset reach past 2^32
  BASE_RELOCATION_IN_RELOCATION_DATA,  // they overlap the relocation data, which the loader is reading
};

// The fix-up of Entry (its low 12 bits an offset) in the block for PageRva: its RVA in *Target, and where
// it lies among the image's RVAs [ImageStart, ImageEnd) and the relocation data [RelocationRva,
// RelocationRva + RelocationSize). Counted in 64 bits: the page and the offset are never taken modulo
// 2^32, so a target that wraps round to the image's first bytes is no target in the image.
inline BASE_RELOCATION_PLACE BaseRelocationPlace(UINT32 PageRva, UINT16 Entry, UINT32 ImageStart, UINT32 ImageEnd,
                                                 UINT32 RelocationRva, UINT32 RelocationSize, UINT32 *Target) {
  const UINT64 Start = static_cast<UINT64>(PageRva) + (Entry & 0x0FFFu);
  *Target = static_cast<UINT32>(Start);
  if (Start > 0xFFFFFFFFull) {
    return BASE_RELOCATION_WRAPS;
  }
  if (Start < ImageStart || Start + 4 > ImageEnd) {
    return BASE_RELOCATION_OUTSIDE_IMAGE;
  }
  if (Start < static_cast<UINT64>(RelocationRva) + RelocationSize && RelocationRva < Start + 4) {
    return BASE_RELOCATION_IN_RELOCATION_DATA;
  }
  return BASE_RELOCATION_IN_IMAGE;
}
