#!/bin/sh
# CheckDebugFileOffsetRefuses.sh DEBUG_FILE_OFFSET TE DEBUG: Tools/DebugFileOffset.sh, the one step of ours
# that reads the debug file (the linker writes it), answers the offset for the build's files and refuses
# what has no sections to compare: an empty file, a cut debug file, a file that is no image, the TE image
# in place of the debug file, a missing file. A refusal is one "DebugFileOffset: ..." line and exit status 1,
# with nothing on standard output.
set -eu
Tool=$1 Te=$2 Debug=$3
. "$(dirname "$0")/ImageFacts.sh"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

Status=0
Offset=$("$Tool" "$Debug" "$Te" 2>"$Work/err") || Status=$?
Check "the build's own files: exit status" 0 "$Status"
Check "the build's own files: an offset" yes "$(printf '%s' "$Offset" | grep -Eq '^0x[0-9a-f]+$' && echo yes || echo no)"

: >"$Work/empty"
head -c 200 "$Debug" >"$Work/cut"
echo "not an image" >"$Work/text"
for Case in empty cut text te missing; do
  case $Case in
    te) File=$Te ;;
    missing) File=$Work/none ;;
    *) File=$Work/$Case ;;
  esac
  Status=0
  "$Tool" "$File" "$Te" >"$Work/out" 2>"$Work/err" || Status=$?
  Check "$Case: exit status" 1 "$Status"
  Check "$Case: nothing on standard output" "" "$(cat "$Work/out")"
  Check "$Case: one DebugFileOffset line" "1 1" \
    "$(wc -l <"$Work/err" | tr -d ' ') $(grep -c '^DebugFileOffset: ' "$Work/err" || true)"
done
Finish
