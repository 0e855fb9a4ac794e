#!/usr/bin/env bash
# DebugFileOffset.sh DEBUG_FILE TE: prints (as 0x...) how far above the TE image's sections the debug file's
# lie. The debug file is the same objects linked with DWARF: its headers also hold the debug sections'
# headers, which move every loaded section up by one offset. Load it at the TE image's base less that
# offset (gdb: add-symbol-file DEBUG_FILE -o BASE-OFFSET), and look an RVA up at RVA + offset
# (llvm-symbolizer). Exit status 1, with a message, when either file has no .text.
set -uo pipefail
debug=$1 te=$2
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14) || { echo "DebugFileOffset: llvm-objdump is not installed" >&2; exit 1; }
debug_text=$("$objdump" -h "$debug" 2>/dev/null | awk '$2 == ".text" { print $4; exit }')
# The TE image's own section table: 40-byte headers after its 40-byte header, the RVA at +12.
count=$(od -An -v -tu1 -j 4 -N 1 "$te" 2>/dev/null | tr -d ' ')
te_text=
for ((index = 0; index < ${count:-0}; index++)); do
  header=$((40 + 40 * index))
  if [ "$(dd if="$te" bs=1 skip="$header" count=5 2>/dev/null)" = .text ]; then
    te_text=$(od -An -v -tu4 -j $((header + 12)) -N 4 "$te" | tr -d ' ')
    break
  fi
done
if [ -z "$debug_text" ] || [ -z "$te_text" ]; then
  echo "DebugFileOffset: no .text in $debug or in $te" >&2
  exit 1
fi
te_base=$(od -An -v -tu4 -j 16 -N 4 "$te" | tr -d ' ')  # ImageBase, which the debug file's addresses include
printf '0x%x\n' $((16#$debug_text - te_base - te_text))
