#!/bin/sh
# CheckDebugFile.sh TE DEBUG READELF DWARFDUMP: the debug file describes exactly the TE image that ships. Every section
# of the TE image, read from its own section table, must be in the debug file under its name, at the address
# where the TE image has it (ImageBase + RVA), with the same bytes; the debug file has no other loaded
# section, and it holds the DWARF that debuggers read (.debug_info, .debug_line, .debug_frame). The TE image
# itself ends with the bytes of its last section: no debug data rides along. And every function of the code
# has call-frame information (llvm-dwarfdump reads it), so that a debugger unwinds from any of them.
set -eu
Te=$1 Debug=$2 Readelf=$3 Dwarfdump=$4
. "$(dirname "$0")/ImageFacts.sh"

Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

if ! "$Readelf" --file-headers "$Debug" >/dev/null 2>&1; then
  Check "the debug file is an ELF file that llvm-readelf reads" yes no
  Finish
fi
Check "debug file machine" "Intel 80386" "$("$Readelf" --file-headers "$Debug" | sed -n 's/^ *Machine: *//p')"
# One line per section: name, address, file offset, size (hexadecimal) and flags.
"$Readelf" --wide --sections "$Debug" | sed -n 's/^ *\[ *[0-9]*\] //p' |
  awk '$2 != "NULL" { Flags = ($7 ~ /^[A-Z]+$/) ? $7 : "-"; print $1, $3, $4, $5, Flags }' > "$Work/sections"

Stripped=$(LittleEndian "$Te" 6 2)
ImageBase=$(LittleEndian "$Te" 16 4)
Count=$(LittleEndian "$Te" 4 1)
TeEnd=40
Index=0
Names=""
while [ "$Index" -lt "$Count" ]; do
  Header=$((40 + 40 * Index))
  Name=$(dd if="$Te" bs=1 skip="$Header" count=8 2>/dev/null | tr -d '\000')
  VirtualSize=$(LittleEndian "$Te" $((Header + 8)) 4)
  Rva=$(LittleEndian "$Te" $((Header + 12)) 4)
  RawSize=$(LittleEndian "$Te" $((Header + 16)) 4)
  Offset=$(($(LittleEndian "$Te" $((Header + 20)) 4) - Stripped + 40))
  Size=$VirtualSize
  [ "$Size" -eq 0 ] || [ "$Size" -gt "$RawSize" ] && Size=$RawSize
  [ $((Offset + RawSize)) -gt "$TeEnd" ] && TeEnd=$((Offset + RawSize))
  Names="$Names $Name"
  Line=$(awk -v Name="$Name" '$1 == Name' "$Work/sections")
  if [ -z "$Line" ]; then
    Check "$Name: in the debug file" yes no
  else
    set -- $Line
    Check "$Name: address in the debug file (ImageBase + RVA)" $((ImageBase + Rva)) $((0x$2))
    Check "$Name: size in the debug file" "$Size" $((0x$4))
    dd if="$Te" of="$Work/te" bs=1 skip="$Offset" count="$Size" 2>/dev/null
    dd if="$Debug" of="$Work/debug" bs=1 skip=$((0x$3)) count="$Size" 2>/dev/null
    if cmp -s "$Work/te" "$Work/debug"; then Same=yes; else Same=no; fi
    Check "$Name: the debug file holds the TE image's bytes" yes "$Same"
  fi
  Index=$((Index + 1))
done

# Loaded sections carry the flag A (allocated); any the TE image does not have would describe other bytes.
Extra=$(awk '$5 ~ /A/ { print $1 }' "$Work/sections" | while read -r Name; do
  case " $Names " in *" $Name "*) ;; *) printf '%s ' "$Name" ;; esac
done)
Check "loaded sections of the debug file that the TE image does not have" "" "$Extra"
for Name in .debug_info .debug_line .debug_frame; do
  Check "$Name in the debug file" yes "$(awk -v Name="$Name" '$1 == Name { Found = "yes" } END { print Found ? Found : "no" }' "$Work/sections")"
done
# Function symbols of .text ("address name", hexadecimal) against the FDEs' address ranges.
"$Readelf" --wide --symbols "$Debug" | awk '$4 == "FUNC" { print $2, $8 }' > "$Work/functions"
"$Dwarfdump" --debug-frame "$Debug" | sed -n 's/.* FDE cie=[0-9a-f]* pc=\([0-9a-f]*\)\.\.\.\([0-9a-f]*\)$/\1 \2/p' > "$Work/frames"
Check "call-frame entries (FDEs) in the debug file" yes "$([ -s "$Work/frames" ] && echo yes || echo no)"
while read -r Start End; do echo $((0x$Start)) $((0x$End)); done < "$Work/frames" > "$Work/frames.decimal"
Uncovered=$(while read -r Address Name; do echo $((0x$Address)) "$Name"; done < "$Work/functions" |
  awk 'NR == FNR { Start[NR] = $1; End[NR] = $2; Count = NR; next }
    { Found = 0
      for (I = 1; I <= Count; I++) if ($1 >= Start[I] && $1 < End[I]) Found = 1
      if (!Found) printf "%s ", $2 }' "$Work/frames.decimal" -)
Check "functions without call-frame information" "" "$Uncovered"
Check "TE image size (it ends with its last section)" "$TeEnd" "$(wc -c < "$Te" | tr -d ' ')"
Finish
