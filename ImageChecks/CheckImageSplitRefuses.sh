#!/bin/sh
# CheckImageSplitRefuses.sh PYTHON IMAGESPLIT LINKED NODWARF: ImageSplit refuses what it cannot split, with a
# message and exit status 1, and writes nothing then: a link without debug sections (NODWARF), a truncated
# copy of the link, a file that is no PE32. The link itself (LINKED) splits.
set -eu
Python=$1 ImageSplit=$2 Linked=$3 NoDwarf=$4
. "$(dirname "$0")/ImageFacts.sh"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
head -c 1000 "$Linked" > "$Work/truncated.efi"
printf 'not an image\n' > "$Work/text.efi"
# Refuses FILE EXPECTED: exit status 1, EXPECTED in the message, no output files.
Refuses() {
  Status=0
  Message=$("$Python" "$ImageSplit" "$1" "$Work/out.efi" "$Work/out.debug" 2>&1) || Status=$?
  Check "$(basename "$1"): exit status" 1 "$Status"
  Check "$(basename "$1"): the message says" yes "$(printf '%s' "$Message" | grep -q -- "$2" && echo yes || echo no)"
  Check "$(basename "$1"): nothing written" no "$([ -e "$Work/out.efi" ] || [ -e "$Work/out.debug" ] && echo yes || echo no)"
}
Refuses "$NoDwarf" "holds no debug sections"
Refuses "$Work/truncated.efi" "truncated file"
Refuses "$Work/text.efi" "not a PE32 image"
Status=0
"$Python" "$ImageSplit" "$Linked" "$Work/out.efi" "$Work/out.debug" || Status=$?
Check "the link splits" 0 "$Status"
Finish
