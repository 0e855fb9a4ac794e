#!/bin/sh
# The image's MM7 accesses: every MMX instruction in Corvale.efi lies in PlatformLoadMm7 or PlatformStoreMm7,
# each of which is one 64-bit move to or from MM7 followed at once by EMMS; LoadMm7, the procedure the
# application processors run, goes straight to PlatformLoadMm7. No x87 instruction, which would change
# what MM7 holds, appears anywhere in the image.
# Usage: CheckImageMm7.sh Corvale.efi Corvale.map llvm-objdump
set -eu
[ $# -eq 3 ] || { echo "usage: CheckImageMm7.sh Corvale.efi Corvale.map llvm-objdump" >&2; exit 2; }
Efi=$1
Map=$2
Objdump=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Address of a function in the image (linked at base 0), from the link map, by the start of its mangled name.
address() {
  Value=$(awk -v Name="$1" 'index($2, Name) == 1 { print $3; exit }' "$Map")
  [ -n "$Value" ] || fail "$1 is not in the link map"
  printf '0x%x' "$((0x$Value))"
}

# The first N instructions at an address, without addresses or bytes.
instructions() {
  "$Objdump" -d --no-show-raw-insn --start-address="$1" --stop-address="$(($1 + 32))" "$Efi" |
    awk -F'\t' '/^ *[0-9a-f]+:/ { Text = $2; for (I = 3; I <= NF; ++I) Text = Text " " $I; print Text }' |
    head -n "$2"
}

Load=$(address '__Z15PlatformLoadMm7')
Store=$(address '__Z16PlatformStoreMm7')
Procedure=$(address '__Z7LoadMm7')

# The value's address is the one argument on the stack.
Expected=$(printf '%s\n' 'movl 4(%esp), %eax' 'movq (%eax), %mm7' 'emms' 'retl')
[ "$(instructions "$Load" 4)" = "$Expected" ] || fail "PlatformLoadMm7 is: $(instructions "$Load" 4)"
Expected=$(printf '%s\n' 'movl 4(%esp), %eax' 'movq %mm7, (%eax)' 'emms' 'retl')
[ "$(instructions "$Store" 4)" = "$Expected" ] || fail "PlatformStoreMm7 is: $(instructions "$Store" 4)"

instructions "$Procedure" 3 | grep -Eq "^(jmp|calll?) $Load( |$)" || fail "LoadMm7 does not reach PlatformLoadMm7"

Mmx=$("$Objdump" -d --no-show-raw-insn "$Efi" | grep -Ec '%mm[0-7]|emms|femms' || true)
[ "$Mmx" -eq 4 ] || fail "$Mmx MMX instructions in the image, expected only the 4 of the two accesses"
X87=$("$Objdump" -d --no-show-raw-insn "$Efi" | awk -F'\t' '/^ *[0-9a-f]+:/ && $2 ~ /^f/' | grep -c . || true)
[ "$X87" -eq 0 ] || fail "$X87 x87 instructions in the image"
echo "MM7 accesses in the image: PlatformLoadMm7 at $Load, PlatformStoreMm7 at $Store, LoadMm7 at $Procedure"
