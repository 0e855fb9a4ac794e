#!/bin/sh
# CheckSevenZipListing.sh TE EFI SEVENZIP READOBJ: lists the TE image with 7-Zip, an independent TE reader,
# and checks that it sees a TE image for x86 with subsystem EFI Boot and one entry per section of the PE32
# image, at the TE file offset and virtual address that section must have.
set -eu
Te=$1 Efi=$2 SevenZip=$3 Readobj=$4
. "$(dirname "$0")/ImageFacts.sh"

if ! Listing=$("$SevenZip" l -slt "$Te" 2>&1); then
  printf '%s\n' "$Listing"
  Check "7-Zip opens the image" yes no
  Finish
fi
# The archive's own properties come before the "----------" line, one entry per section after it.
Archive=$(printf '%s\n' "$Listing" | awk '/^----------$/ { exit } /^Type = / || /^CPU = / || /^Subsystem = /')
Property() { printf '%s\n' "$Archive" | awk -v Name="$1" 'index($0, Name " = ") == 1 { print substr($0, length(Name) + 4) }'; }
Check "Type" TE "$(Property Type)"
Check "CPU" x86 "$(Property CPU)"
Check "Subsystem" "EFI Boot" "$(Property Subsystem)"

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
