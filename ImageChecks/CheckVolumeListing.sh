#!/bin/sh
# CheckVolumeListing.sh FV TE SEVENZIP: lists the firmware volume with 7-Zip, an independent reader of
# volumes, and checks that it sees an FFS volume holding one file, the module's, whose characteristics are
# a PEIM with the dependency expression TRUE END and the module's version, and which holds (7-Zip shows the
# file as a folder of its sections) the raw section that aligns the TE image's base, then the TE image;
# then extracts that TE image and compares it with Corvale.te byte for byte.
set -eu
[ $# -eq 3 ] || { echo "usage: CheckVolumeListing.sh FV TE SEVEN_ZIP" >&2; exit 2; }
Fv=$1 Te=$2 SevenZip=$3
. "$(dirname "$0")/ImageFacts.sh"

SevenZipListing "$SevenZip" "$Fv" "the volume"
Check "Type" UEFIf "$(ArchiveProperty "$Listing" Type)"
Entries=$(VolumeEntries "$Listing")
Check "entries (the module's file, its raw section and its TE image)" 3 "$(printf '%s\n' "$Entries" | grep -c .)"
Check "file (type, dependency expression, version)" "Corvale||PEIM [TRUE; END; ] $(ModuleVersion)" \
  "$(printf '%s\n' "$Entries" | sed -n 1p)"
Check "the raw section before the TE image" Corvale/0.raw "$(printf '%s\n' "$Entries" | sed -n 2p | cut -d'|' -f1)"
Check "the TE image (Corvale.te's size)" "Corvale/1.te|$(wc -c < "$Te" | tr -d ' ')|" \
  "$(printf '%s\n' "$Entries" | sed -n 3p)"

Extracted=$(mktemp -d)
trap 'rm -rf "$Extracted"' EXIT
if "$SevenZip" e -y -o"$Extracted" "$Fv" Corvale/1.te >/dev/null 2>&1 && [ -f "$Extracted/1.te" ]; then
  if cmp -s "$Extracted/1.te" "$Te"; then Same=yes; else Same=no; fi
else
  Same="nothing extracted"
fi
Check "TE extracted from the volume equals Corvale.te" yes "$Same"
Finish
