#!/bin/sh
# CheckVolumeListing.sh FV TE SEVENZIP: lists the firmware volume with 7-Zip, an independent reader of
# volumes, and checks that it sees an FFS volume holding one file, the module's TE image, whose
# characteristics are a PEIM with the dependency expression TRUE END and version 1 "1.0"; then extracts
# that TE image and compares it with Corvale.te byte for byte.
set -eu
Fv=$1 Te=$2 SevenZip=$3
. "$(dirname "$0")/ImageFacts.sh"

SevenZipListing "$SevenZip" "$Fv" "the volume"
Check "Type" UEFIf "$(ArchiveProperty "$Listing" Type)"
Entries=$(VolumeEntries "$Listing")
Check "entries (the module's file only)" 1 "$(printf '%s\n' "$Entries" | grep -c .)"
Entry=$(printf '%s\n' "$Entries" | sed -n 1p)
Check "file" Corvale.te "$(printf '%s\n' "$Entry" | cut -d'|' -f1)"
Check "file size (Corvale.te)" "$(wc -c < "$Te" | tr -d ' ')" "$(printf '%s\n' "$Entry" | cut -d'|' -f2)"
Check "characteristics (type, dependency expression, version)" "PEIM [TRUE; END; ] ver:1 1.0" \
  "$(printf '%s\n' "$Entry" | cut -d'|' -f3)"

Extracted=$(mktemp -d)
trap 'rm -rf "$Extracted"' EXIT
if "$SevenZip" e -y -o"$Extracted" "$Fv" Corvale.te >/dev/null 2>&1 && [ -f "$Extracted/Corvale.te" ]; then
  if cmp -s "$Extracted/Corvale.te" "$Te"; then Same=yes; else Same=no; fi
else
  Same="nothing extracted"
fi
Check "TE extracted from the volume equals Corvale.te" yes "$Same"
Finish
