#!/usr/bin/env bash
# DebugFileOffset.sh DEBUG_FILE TE: prints (as 0x...) how far above the TE image's sections the debug file's
# lie. The debug file is the same objects linked with DWARF: its headers also hold the debug sections'
# headers, which move every loaded section up by one offset. Load it at the TE image's base less that
# offset (gdb: add-symbol-file DEBUG_FILE -o BASE-OFFSET), and look an RVA up at RVA + offset
# (llvm-symbolizer). It refuses, with one "DebugFileOffset: ..." line on standard error, nothing on
# standard output and exit status 1, a debug file that llvm-objdump does not read as a PE32 for i386, a TE
# image whose header or section table is damaged, either without a .text, and an offset that is negative
# or not within the debug file's size of headers (what only damaged headers give).
set -uo pipefail
refuse() { echo "DebugFileOffset: $*" >&2; exit 1; }
[ $# -eq 2 ] || { echo "usage: DebugFileOffset.sh DEBUG_FILE TE" >&2; exit 2; }
debug=$1 te=$2
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14) || refuse "llvm-objdump is not installed"

# The debug file as llvm-objdump reads it: its format, PE32 magic, size of headers and the VMA of .text.
headers=$("$objdump" -p -h "$debug" 2>/dev/null) || refuse "llvm-objdump cannot read $debug"
read -r format magic debug_headers debug_text < <(awk '
  /file format / { format = $NF }
  $1 == "Magic" { magic = $2 }
  $1 == "SizeOfHeaders" { headers = $2 }
  /^Sections:/ { sections = 1 }
  sections && $2 == ".text" && text == "" { text = $4 }
  END { print (format ? format : "-"), (magic ? magic : "-"), (headers ? headers : "-"), (text ? text : "-") }' <<<"$headers")
[ "$format" = coff-i386 ] && [ "$magic" = 010b ] || refuse "$debug is not a PE32 for i386"
[[ $debug_headers =~ ^[0-9a-f]{8}$ ]] || refuse "$debug has no size of headers"
[[ $debug_text =~ ^[0-9a-f]{8,16}$ ]] || refuse "no .text in $debug"

# The TE image's own header and section table: "VZ", machine 0x014C, the number of sections at +4,
# ImageBase (8 bytes) at +16, then 40-byte section headers, the name at +0 and the RVA at +12.
te_bytes=($(od -An -v -tu1 -N $((40 + 40 * 255)) "$te" 2>/dev/null))
le() {  # le OFFSET COUNT: the little-endian number of COUNT bytes of the TE image at OFFSET
  local value=0 index
  for ((index = $2 - 1; index >= 0; index--)); do value=$((value << 8 | te_bytes[$1 + index])); done
  echo "$value"
}
[ ${#te_bytes[@]} -ge 40 ] && [ "${te_bytes[*]:0:2}" = "86 90" ] || refuse "$te is not a TE image (no \"VZ\" header)"
[ "$(le 2 2)" -eq $((0x014C)) ] || refuse "$te is not a TE image for i386"
count=${te_bytes[4]}
[ ${#te_bytes[@]} -ge $((40 + 40 * count)) ] || refuse "$te is cut short in its section table"
[ "$(le 20 4)" -eq 0 ] || refuse "$te has an ImageBase above 4 GiB"
te_text=
for ((index = 0; index < count; index++)); do
  header=$((40 + 40 * index))
  if [ "${te_bytes[*]:header:6}" = "46 116 101 120 116 0" ]; then  # ".text", up to its first NUL
    te_text=$(le $((header + 12)) 4)
    break
  fi
done
[ -n "$te_text" ] || refuse "no .text in $te"

# The debug file's addresses include its ImageBase; the TE's RVAs do not.
offset=$((16#$debug_text - $(le 16 4) - te_text))
[ "$offset" -ge 0 ] && [ "$offset" -lt $((16#$debug_headers)) ] ||
  refuse "the .text of $debug lies $offset bytes from the TE image's, not within its 0x$debug_headers bytes of headers"
printf '0x%x\n' "$offset"
