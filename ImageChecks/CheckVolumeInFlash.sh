#!/bin/sh
# CheckVolumeInFlash.sh FLASH TE SEVENZIP HARNESS: lists the flash image that the boot harness runs from
# with 7-Zip, an independent reader of volumes, and checks that the whole flash is one FFS volume of a
# multiple of 64 KiB holding two files: the module's PEIM (TRUE END, the module's version; 7-Zip shows it as a
# folder of its raw section and its TE image) and the harness as the raw top file; extracts both and compares them with Corvale.te and CorvaleHarness.bin byte for byte;
# and checks that the flash's last 16 bytes, where the processor starts, begin with a near jump.
set -eu
[ $# -eq 4 ] || { echo "usage: CheckVolumeInFlash.sh FLASH TE SEVEN_ZIP HARNESS" >&2; exit 2; }
Flash=$1 Te=$2 SevenZip=$3 Harness=$4
. "$(dirname "$0")/ImageFacts.sh"

Size=$(wc -c < "$Flash" | tr -d ' ')
Check "flash size is a multiple of 64 KiB" 0 $((Size % 65536))
SevenZipListing "$SevenZip" "$Flash" "the flash as a volume"
Check "Type" UEFIf "$(ArchiveProperty "$Listing" Type)"
Check "the volume spans the flash" "$Size" "$(ArchiveProperty "$Listing" "Physical Size")"
Entries=$(VolumeEntries "$Listing")
Check "entries (two files, the first with its raw section and its TE image)" 4 "$(printf '%s\n' "$Entries" | grep -c .)"
Check "first file" "Corvale||PEIM [TRUE; END; ] $(ModuleVersion)" "$(printf '%s\n' "$Entries" | sed -n 1p)"
Check "its raw section" Corvale/0.raw "$(printf '%s\n' "$Entries" | sed -n 2p | cut -d'|' -f1)"
Check "its TE image" "Corvale/1.te|$(wc -c < "$Te" | tr -d ' ')|" "$(printf '%s\n' "$Entries" | sed -n 3p)"
Check "second file" "VolumeTopFile|$(wc -c < "$Harness" | tr -d ' ')|RAW" "$(printf '%s\n' "$Entries" | sed -n 4p)"

Extracted=$(mktemp -d)
trap 'rm -rf "$Extracted"' EXIT
Same() {
  if "$SevenZip" e -y -o"$Extracted" "$Flash" "$1" >/dev/null 2>&1 && [ -f "$Extracted/${1##*/}" ]; then
    if cmp -s "$Extracted/${1##*/}" "$2"; then echo yes; else echo no; fi
  else
    echo "nothing extracted"
  fi
}
Check "TE extracted from the flash equals Corvale.te" yes "$(Same Corvale/1.te "$Te")"
Check "top file extracted from the flash equals CorvaleHarness.bin" yes "$(Same VolumeTopFile "$Harness")"
Check "the reset vector's first byte (a near jump)" 233 "$(od -An -tu1 -j $((Size - 16)) -N 1 "$Flash" | tr -d ' ')"
Finish
