#!/usr/bin/env bash
# SymboliseFault.sh REPORT HARNESS_ELF [IMAGE=DEBUG_FILE...]: when the harness's report (harness.txt) tells
# of a fault, appends to it the function and source line of every place that the fault's lines name, read
# by llvm-symbolizer from the debug files: "Corvale.te+0x300" from the debug file given for Corvale.te (an
# RVA is looked up at RVA + the offset of the debug file's sections above the TE's, which the build wrote
# beside the debug file, DEBUG_FILE.offset; the image is linked for ImageBase 0), "harness 0x00104E9B" from the
# harness's ELF. A return address is looked up one byte back, in the call that it follows. Source paths are
# shown from the repository's root. A report without a fault is left as it is. A fault inside the fault
# report names its places on its one line ("EXCEPTION inside the harness's fault report: ...").
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: SymboliseFault.sh REPORT HARNESS_ELF [IMAGE=DEBUG_FILE...]" >&2; exit 2; }
report=$1 harness=$2
shift 2
grep -q '^EXCEPTION' "$report" 2>/dev/null || exit 0
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14) || {
  echo "(llvm-symbolizer is not installed: the places stay unnamed)" >>"$report"
  exit 0
}
root=$(cd "$(dirname "$0")/.." && pwd -P)
# shellcheck source=Harness/DebugFileOffset.sh
source "$root/Harness/DebugFileOffset.sh"

declare -A debug_files=()
for pair in "$@"; do
  debug_files[${pair%%=*}]=${pair#*=}
done

# Prints "FUNCTION (FILE:LINE)", inlined frames joined by ", inlined into ", for ADDRESS in FILE.
name_of() {
  local file=$1 address=$2 output
  output=$("$symbolizer" --functions=short --inlining --obj="$file" "$address" 2>/dev/null) || return 1
  printf '%s\n' "$output" | awk -v Root="$root/" '
    NF == 0 { next }
    Function == "" { Function = $0; gsub(Root, "", Function); next }
    {
      Place = $0
      sub(/:[0-9]+$/, "", Place)           # the column
      if (index(Place, Root) == 1) Place = substr(Place, length(Root) + 1)
      if (index(Place, "./") == 1) Place = substr(Place, 3)  # debug information names the root "."
      Text = Text (Text == "" ? "" : ", inlined into ") Function " (" Place ")"
      Function = ""
    }
    END { if (Text == "" || Text ~ /^\?\? \(\?\?:0\)$/) exit 1; print Text }'
}

# The fault's lines, read whole before anything is appended to the report they come from. A fault inside
# the fault report names its places on its one line: each is looked up as an EIP.
places=$(grep -E '^  (at EIP|return address on the stack at 0x[0-9A-F]+): ' "$report"
         grep '^EXCEPTION inside ' "$report" | grep -oE 'harness 0x[0-9A-F]{8}' | sed 's/^/  at EIP: /')

{
  echo
  echo "== The fault's places, symbolised =="
  printf '%s\n' "$places" | while read -r line; do
    place=${line#*: }
    back=0
    case $line in *"return address"*) back=1 ;; esac
    text=
    if [[ "$place" =~ ^([A-Za-z0-9_.-]+\.te)\+0x([0-9A-Fa-f]+)$ ]]; then
      image=${BASH_REMATCH[1]}
      rva=$((16#${BASH_REMATCH[2]} - back))
      if [ -n "${debug_files[$image]-}" ]; then
        debug=${debug_files[$image]}
        if offset=$(corvale_debug_offset "$debug"); then
          text=$(name_of "$debug" "$(printf '0x%x' $((rva + offset)))") || text="no function known there"
        else
          text="no offset of $debug beside it ($debug.offset)"
        fi
      else
        text="no debug file given for $image"
      fi
    elif [[ "$place" =~ ^harness\ 0x([0-9A-Fa-f]+)$ ]]; then
      text=$(name_of "$harness" "$(printf '0x%x' $((16#${BASH_REMATCH[1]} - back)))") || text="no function known there"
    else
      continue
    fi
    label="EIP"
    [ "$back" = 1 ] && label="called from"
    echo "  $label $place: $text"
  done
} >>"$report"
