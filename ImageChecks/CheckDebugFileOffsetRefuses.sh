#!/bin/sh
# CheckDebugFileOffsetRefuses.sh DEBUG_FILE_OFFSET TE DEBUG: the build's DebugFileOffset tool, the one step of
# ours that reads the debug file (the linker writes it), writes the offset for the build's files and refuses
# what has no sections to compare: an empty file, a cut debug file, a file that is no image, the TE image
# in place of the debug file, a missing file; and the damaged headers that would give a wrong offset or none:
# a TE image without "VZ", of another machine, with an ImageBase above 4 GiB, cut in its section table, its
# .text renamed, its name cut by a zero byte or with a space or a tab before it, its .text above the debug
# file's (a negative offset); a debug file that is a PE32+ or of another machine, whose .text lies beyond its
# size of headers, or whose .text is named with a space or a tab before it (which a reader of llvm-objdump's
# listing took for .text). A refusal is one "DebugFileOffset: ..." line and exit status 1, with nothing on
# standard output and no output file.
set -eu
[ $# -eq 3 ] || { echo "usage: CheckDebugFileOffsetRefuses.sh TOOL TE DEBUG_FILE" >&2; exit 2; }
Tool=$1 Te=$2 Debug=$3
. "$(dirname "$0")/ImageFacts.sh"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

Status=0
"$Tool" "$Debug" "$Te" "$Work/offset" 2>"$Work/err" || Status=$?
Check "the build's own files: exit status" 0 "$Status"
Check "the build's own files: an offset" yes "$(grep -Eqx '0x[0-9a-f]+' "$Work/offset" && echo yes || echo no)"
rm -f "$Work/offset"

: >"$Work/empty"
head -c 200 "$Debug" >"$Work/cut"
echo "not an image" >"$Work/text"
# Damaged FILE OFFSET BYTE NAME: a copy of FILE with the byte at OFFSET set to BYTE (octal), as $Work/NAME.
Damaged() {
  cp "$1" "$Work/$4"
  printf "\\$3" | dd of="$Work/$4" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
Pe=$(LittleEndian "$Debug" 60 4)
SectionTable=$((Pe + 24 + $(LittleEndian "$Debug" $((Pe + 20)) 2)))
Damaged "$Te" 0 130 te-signature                  # "XZ"
Damaged "$Te" 3 002 te-machine                    # 0x024C
Damaged "$Te" 20 001 te-base-above-4g             # ImageBase 0x100000000
Damaged "$Te" 45 130 te-text-renamed              # ".textX", the first section's name
Damaged "$Te" 42 000 te-name-with-zero            # ".t", then "xt"
# Named FILE TABLE NAME CASE: a copy of FILE whose first section (its header at TABLE) is named NAME (8
# bytes, printf's escapes).
Named() {
  cp "$1" "$Work/$4"
  printf "$3" | dd of="$Work/$4" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
Named "$Te" 40 ' .text\000\000' te-name-after-space
Named "$Te" 40 '\t.text\000\000' te-name-after-tab
Damaged "$Te" 53 004 te-text-above-debug          # the first section's RVA + 0x300
head -c 60 "$Te" >"$Work/te-cut-in-table"         # three section headers announced, one begun
Damaged "$Debug" $((Pe + 25)) 002 debug-pe32plus  # magic 0x020B
Damaged "$Debug" $((Pe + 5)) 206 debug-machine    # 0x864C
Damaged "$Debug" $((SectionTable + 13)) 023 debug-text-beyond-headers  # the first section's RVA + 0x1000
Named "$Debug" "$SectionTable" ' .text\000\000' debug-name-after-space
Named "$Debug" "$SectionTable" '\t.text\000\000' debug-name-after-tab
for Case in empty cut text te missing te-signature te-machine te-base-above-4g te-text-renamed te-name-with-zero \
            te-name-after-space te-name-after-tab te-text-above-debug te-cut-in-table debug-pe32plus debug-machine \
            debug-text-beyond-headers debug-name-after-space debug-name-after-tab; do
  DebugFile=$Work/$Case TeFile=$Te
  case $Case in
    te) DebugFile=$Te ;;
    missing) DebugFile=$Work/none ;;
    te-*) DebugFile=$Debug TeFile=$Work/$Case ;;
  esac
  Status=0
  "$Tool" "$DebugFile" "$TeFile" "$Work/offset" >"$Work/out" 2>"$Work/err" || Status=$?
  Check "$Case: exit status" 1 "$Status"
  Check "$Case: nothing on standard output" "" "$(cat "$Work/out")"
  Check "$Case: no output file" no "$(test -e "$Work/offset" && echo yes || echo no)"
  Check "$Case: one DebugFileOffset line" "1 1" \
    "$(wc -l <"$Work/err" | tr -d ' ') $(grep -c '^DebugFileOffset: ' "$Work/err" || true)"
done
Finish
