#!/bin/sh
# CheckNoDwarfLink.sh TE NODWARF_EFI TECONVERT: the debug information costs the TE image nothing. The same
# objects linked without DWARF (NODWARF_EFI, a link made only for this check) and converted by TeConvert
# give the TE image byte for byte.
set -eu
Te=$1 NoDwarf=$2 TeConvert=$3
. "$(dirname "$0")/ImageFacts.sh"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
"$TeConvert" "$NoDwarf" "$Work/nodwarf.te"
Check "TE size as linked without DWARF" "$(wc -c < "$Work/nodwarf.te" | tr -d ' ')" "$(wc -c < "$Te" | tr -d ' ')"
if cmp -s "$Work/nodwarf.te" "$Te"; then Same=yes; else Same=no; fi
Check "TE image equals the one linked without DWARF, byte for byte" yes "$Same"
Finish
