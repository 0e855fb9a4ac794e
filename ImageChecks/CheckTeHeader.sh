#!/bin/sh
# CheckTeHeader.sh TE EFI OBJDUMP READOBJ: reads the TE image's 40-byte header byte by byte and compares it
# with the PE32 image it came from, as llvm-objdump and llvm-readobj read that one; then checks that every
# byte after the header is the PE32 file from its section table on.
set -eu
[ $# -eq 4 ] || { echo "usage: CheckTeHeader.sh TE EFI OBJDUMP READOBJ" >&2; exit 2; }
Te=$1 Efi=$2 Objdump=$3 Readobj=$4
. "$(dirname "$0")/ImageFacts.sh"

Headers=$("$Objdump" -p "$Efi")
SectionCount=$("$Objdump" -h "$Efi" | awk '$1 ~ /^[0-9]+$/ { n++ } END { print n + 0 }')
NewHeader=$(LittleEndian "$Efi" 60 4)
OptionalHeaderSize=$("$Readobj" --file-headers "$Efi" | awk '$1 == "OptionalHeaderSize:" { print $2 }')
SectionTable=$((NewHeader + 4 + 20 + OptionalHeaderSize))

Check "Signature (\"VZ\")" "VZ" "$(od -An -c -N2 "$Te" | tr -d ' ')"
Check "Machine" 332 "$(LittleEndian "$Te" 2 2)"
Check "NumberOfSections" "$SectionCount" "$(LittleEndian "$Te" 4 1)"
Check "Subsystem" "$(ObjdumpField "$Headers" Subsystem)" "$(LittleEndian "$Te" 5 1)"
Check "Subsystem is EFI boot service driver" 11 "$(LittleEndian "$Te" 5 1)"
Check "StrippedSize (offset of the PE32 section table)" "$SectionTable" "$(LittleEndian "$Te" 6 2)"
Check "AddressOfEntryPoint" "$(ObjdumpField "$Headers" AddressOfEntryPoint)" "$(LittleEndian "$Te" 8 4)"
Check "BaseOfCode" "$(ObjdumpField "$Headers" BaseOfCode)" "$(LittleEndian "$Te" 12 4)"
Check "ImageBase" "$(ObjdumpField "$Headers" ImageBase)" "$(LittleEndian "$Te" 16 8)"
Check "base relocation directory" "$(ObjdumpDirectory "$Headers" 5)" "$(LittleEndian "$Te" 24 4) $(LittleEndian "$Te" 28 4)"
Check "debug directory" "$(ObjdumpDirectory "$Headers" 6)" "$(LittleEndian "$Te" 32 4) $(LittleEndian "$Te" 36 4)"

EfiSize=$(wc -c < "$Efi")
Check "TE size (PE32 size - StrippedSize + 40)" $((EfiSize - SectionTable + 40)) "$(wc -c < "$Te" | tr -d ' ')"
Tail=$(mktemp)
trap 'rm -f "$Tail"' EXIT
tail -c +$((SectionTable + 1)) "$Efi" > "$Tail"
if tail -c +41 "$Te" | cmp -s - "$Tail"; then Same=yes; else Same=no; fi
Check "bytes after the TE header equal the PE32 file from StrippedSize on" yes "$Same"
Finish
