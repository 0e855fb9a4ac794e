#!/bin/sh
# CheckCatchesFault.sh te|efi|fv|debug|debug.offset OFFSET BYTE EXPECTED CHECK TE EFI [FV|DEBUG] TOOLS...: runs
# an image check on a copy of the image in which one byte of the TE, the PE32, the volume, the debug file or
# the offset file beside it is changed, and passes only when the check fails and names the fault with a line "FAIL EXPECTED...". The
# volume's checks take the volume (FV) after EFI, the debug file's check the debug file (DEBUG, with
# llvm-readobj the first of its TOOLS). A check written in Python (CHECK.py) runs with python3. OFFSET counts from the end when negative, from the PE32 optional
# header when written optional+N, and from the start of the debug file's .text for the debug file. A
# negative BYTE instead moves the 32-bit value at OFFSET back by that much.
set -eu
[ $# -ge 7 ] || { echo "usage: CheckCatchesFault.sh WHICH OFFSET BYTE EXPECTED CHECK TE EFI [CHECK ARGUMENTS...]" >&2; exit 2; }
Which=$1 Offset=$2 Byte=$3 Expected=$4 Check=$5 Te=$6 Efi=$7
shift 7
Copies=$(mktemp -d)
trap 'rm -rf "$Copies"' EXIT
cp "$Te" "$Copies/Corvale.te"
cp "$Efi" "$Copies/Corvale.efi"
case $Check in
  *CheckVolume*.sh) cp "$1" "$Copies/Corvale.fv"; shift ;;
  *CheckDebugFile.py)
    cp "$1" "$Copies/Corvale.debug"
    if [ -f "$1.offset" ]; then cp "$1.offset" "$Copies/Corvale.debug.offset"; fi
    shift ;;
esac
. "$(dirname "$0")/ImageFacts.sh"
if [ "$Which" = debug ]; then
  Text=$(Sections "$1" "$Copies/Corvale.debug" | awk '$1 == ".text" { print $5 }')
  Offset=$((Text + Offset))
fi
Target="$Copies/Corvale.$Which"
case $Offset in
  optional+*) Offset=$(($(LittleEndian "$Efi" 60 4) + 24 + ${Offset#optional+})) ;;
  -*) Offset=$(($(wc -c < "$Target") + Offset)) ;;
esac
case $Byte in
  -*)
    # A negative BYTE moves the 32-bit little-endian value there back by that much instead.
    Value=$(($(LittleEndian "$Target" "$Offset" 4) + Byte))
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((Value & 255)) $((Value >> 8 & 255)) $((Value >> 16 & 255)) \
      $((Value >> 24 & 255)))" | dd of="$Target" bs=1 seek="$Offset" conv=notrunc 2>/dev/null
    ;;
  *) printf "$(printf '\\%03o' "$Byte")" | dd of="$Target" bs=1 seek="$Offset" conv=notrunc 2>/dev/null ;;
esac
case $Check in
  *CheckPe32.sh) set -- "$Copies/Corvale.efi" "$@" ;;
  *CheckVolume*.sh) set -- "$Copies/Corvale.fv" "$Copies/Corvale.te" "$@" ;;
  *CheckDebugFile.py) set -- "$Copies/Corvale.te" "$Copies/Corvale.debug" "$@" ;;
  *) set -- "$Copies/Corvale.te" "$Copies/Corvale.efi" "$@" ;;
esac
case $Check in
  *.py) Runner="python3" ;;
  *) Runner="sh" ;;
esac
if Output=$("$Runner" "$Check" "$@" 2>&1); then
  printf '%s\n' "$Output"
  echo "the check passed an image with byte $Offset of the $Which file set to $Byte"
  exit 1
fi
printf '%s\n' "$Output"
if ! printf '%s\n' "$Output" | grep -q "^FAIL $Expected"; then
  echo "the check failed, but not with \"FAIL $Expected\""
  exit 1
fi
