#!/bin/sh
# CheckSevenZipListing.sh TE EFI SEVENZIP READOBJ: lists the TE image with 7-Zip, an independent TE reader,
# and checks that it sees a TE image for x86 with subsystem EFI Boot and one entry per section of the PE32
# image, at the TE file offset and virtual address that section must have.
set -eu
[ $# -eq 4 ] || { echo "usage: CheckSevenZipListing.sh TE EFI SEVEN_ZIP READOBJ" >&2; exit 2; }
Te=$1 Efi=$2 SevenZip=$3 Readobj=$4
. "$(dirname "$0")/ImageFacts.sh"

SevenZipListing "$SevenZip" "$Te" "the image"
Check "Type" TE "$(ArchiveProperty "$Listing" Type)"
Check "CPU" x86 "$(ArchiveProperty "$Listing" CPU)"
Check "Subsystem" "EFI Boot" "$(ArchiveProperty "$Listing" Subsystem)"

Stripped=$(LittleEndian "$Te" 6 2)
Expected=$(Sections "$Readobj" "$Efi" | while read -r Name VirtualSize VirtualAddress RawDataSize PointerToRawData; do
  echo "$Name size $VirtualSize packed $RawDataSize offset $((PointerToRawData - Stripped + 40)) va $VirtualAddress"
done)
Listed=$(printf '%s\n' "$Listing" | awk '
  /^----------$/ { Entries = 1; next }
  !Entries { next }
  /^Path = / { Path = substr($0, 8) }
  /^Size = / { Size = $3 }
  /^Packed Size = / { Packed = $4 }
  /^Offset = / { Offset = $3 }
  /^Virtual Address = / { print Path, Size, Packed, Offset, $4 }' |
  while read -r Name Size Packed Offset VirtualAddress; do
    echo "$Name size $Size packed $Packed offset $Offset va $((VirtualAddress))"
  done)

Count=$(printf '%s\n' "$Expected" | grep -c .)
Check "entries (one per section)" "$Count" "$(printf '%s\n' "$Listed" | grep -c .)"
Line=1
while [ "$Line" -le "$Count" ]; do
  Check "section $Line" "$(printf '%s\n' "$Expected" | sed -n "${Line}p")" "$(printf '%s\n' "$Listed" | sed -n "${Line}p")"
  Line=$((Line + 1))
done
Finish
