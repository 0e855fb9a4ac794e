#!/bin/sh
# CheckPe32.sh EFI OBJDUMP READOBJ: the PE32 image that the TE image is made from: an IA32 PE32 for the EFI
# boot service driver subsystem, laid out to run where it lies, with base relocations for its absolute
# addresses.
set -eu
[ $# -eq 3 ] || { echo "usage: CheckPe32.sh EFI OBJDUMP READOBJ" >&2; exit 2; }
Efi=$1 Objdump=$2 Readobj=$3
. "$(dirname "$0")/ImageFacts.sh"

Headers=$("$Objdump" -p "$Efi")
FileHeaders=$("$Readobj" --file-headers "$Efi")
Machine=$(printf '%s\n' "$FileHeaders" | awk '$1 == "Machine:" { print $3 }')
Check "Machine" "(0x14C)" "$Machine"
Check "Magic (PE32)" "010b" "$(printf '%s\n' "$Headers" | awk '$1 == "Magic" { print $2 }')"
Check "Subsystem (EFI boot service driver)" 11 "$(ObjdumpField "$Headers" Subsystem)"
Check "SectionAlignment equals FileAlignment" "$(ObjdumpField "$Headers" FileAlignment)" \
  "$(ObjdumpField "$Headers" SectionAlignment)"

SectionList=$(Sections "$Readobj" "$Efi")
while read -r Name VirtualSize VirtualAddress RawDataSize PointerToRawData; do
  Check "$Name: RVA equals file offset" "$PointerToRawData" "$VirtualAddress"
  Check "$Name: all of its bytes are in the file" yes "$([ "$VirtualSize" -le "$RawDataSize" ] && echo yes || echo no)"
done <<EOF
$SectionList
EOF

# On IA32 code reaches data only by absolute address, and the link keeps only what is referenced, so any
# section besides code and relocations means absolute addresses, which need base relocations. An image of
# code alone may honestly have none.
DataSections=$(printf '%s\n' "$SectionList" | awk '$1 != ".text" && $1 != ".reloc" { print $1 }' | tr '\n' ' ' | sed 's/ $//')
Relocations=$(ObjdumpDirectory "$Headers" 5)
if [ -n "$DataSections" ] || [ "$Relocations" != "0 0" ]; then
  Check "base relocation directory present (data sections: ${DataSections:-none})" yes \
    "$([ "$Relocations" != "0 0" ] && echo yes || echo no)"
  RelocSection=$(printf '%s\n' "$SectionList" | awk '$1 == ".reloc" { print $3, $2 }')
  Check "base relocation directory is the .reloc section" "$RelocSection" "$Relocations"
  Types=$("$Readobj" --coff-basereloc "$Efi" | awk '$1 == "Type:" { print $2 }' | sort -u | tr '\n' ' ')
  Check "relocation types (32-bit addresses and padding only)" "" \
    "$(printf '%s\n' "$Types" | tr ' ' '\n' | grep -v -e '^HIGHLOW$' -e '^ABSOLUTE$' -e '^$' | tr '\n' ' ')"
else
  echo "ok   no data sections and no base relocations: the image is code alone"
fi
Finish
