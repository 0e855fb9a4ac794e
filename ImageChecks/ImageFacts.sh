# shellcheck shell=sh
# Helpers shared by the image checks (POSIX shell, sourced). Each check prints one line per fact it
# compares and fails at the end if any differed.
Failures=0

# Check WHAT EXPECTED ACTUAL
Check() {
  if [ "$2" = "$3" ]; then
    echo "ok   $1: $3"
  else
    echo "FAIL $1: expected $2, found $3"
    Failures=$((Failures + 1))
  fi
}

# ModuleVersion: the module's version as 7-Zip shows a PEIM's version section, "ver:BUILD TEXT", from
# cmake/ModuleVersion.cmake, where the build that made the file takes it.
ModuleVersion() {
  Versions="$(dirname "$0")/../cmake/ModuleVersion.cmake"
  printf 'ver:%s %s\n' "$(sed -n 's/^set(CORVALE_BUILD_NUMBER \(.*\))$/\1/p' "$Versions")" \
    "$(sed -n 's/^set(CORVALE_VERSION \(.*\))$/\1/p' "$Versions")"
}

Finish() {
  if [ "$Failures" -ne 0 ]; then
    echo "$Failures check(s) failed"
    exit 1
  fi
}

# LittleEndian FILE OFFSET SIZE: the unsigned little-endian number of SIZE bytes at OFFSET, in decimal.
LittleEndian() {
  od -An -v -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = 1; i <= NF; i++) b[n++] = $i }
    END { v = 0; for (i = n - 1; i >= 0; i--) v = v * 256 + b[i]; printf "%d\n", v }'
}

# ObjdumpField OBJDUMP_P_OUTPUT NAME: the hexadecimal value of an optional header field, in decimal.
ObjdumpField() {
  printf '%s\n' "$1" | awk -v Name="$2" '$1 == Name { print $2; exit }' | { read -r Hex; echo $((0x$Hex)); }
}

# ObjdumpDirectory OBJDUMP_P_OUTPUT INDEX: "RVA SIZE" of a data directory, in decimal.
ObjdumpDirectory() {
  printf '%s\n' "$1" | awk -v Index="$2" '$1 == "Entry" && $2 == Index { print $3, $4; exit }' |
    { read -r Rva Size; echo "$((0x$Rva)) $((0x$Size))"; }
}

# Sections READOBJ FILE: one line per section, "Name VirtualSize VirtualAddress RawDataSize PointerToRawData",
# the numbers in decimal.
Sections() {
  "$1" --sections "$2" | awk '
    $1 == "Name:" { Name = $2 }
    $1 == "VirtualSize:" { VirtualSize = $2 }
    $1 == "VirtualAddress:" { VirtualAddress = $2 }
    $1 == "RawDataSize:" { RawDataSize = $2 }
    $1 == "PointerToRawData:" { print Name, VirtualSize, VirtualAddress, RawDataSize, $2 }' |
    while read -r Name VirtualSize VirtualAddress RawDataSize PointerToRawData; do
      echo "$Name $((VirtualSize)) $((VirtualAddress)) $((RawDataSize)) $((PointerToRawData))"
    done
}

# SevenZipListing SEVENZIP FILE WHAT: sets Listing to 7-Zip's technical listing (`l -slt`) of FILE, or, when
# 7-Zip cannot open it, prints 7-Zip's words, fails the check "7-Zip opens WHAT" and ends the script.
SevenZipListing() {
  if ! Listing=$("$1" l -slt "$2" 2>&1); then
    printf '%s\n' "$Listing"
    Check "7-Zip opens $3" yes no
    Finish
  fi
}

# ArchiveProperty LISTING NAME: the value of the archive's own property NAME (the lines before the
# "----------" line of a listing, which lists the entries after it).
ArchiveProperty() {
  printf '%s\n' "$1" | awk -v Name="$2" '/^----------$/ { exit }
    index($0, Name " = ") == 1 { print substr($0, length(Name) + 4) }'
}

# VolumeEntries LISTING: one line per file of a `7zz l -slt` listing of a firmware volume,
# "Path|Size|Characteristics"; bytes that are neither a file nor erased show as a [junk] entry.
VolumeEntries() {
  printf '%s\n' "$1" | awk '
    /^----------$/ { Entries = 1; next }
    !Entries { next }
    /^Path = / { Path = substr($0, 8) }
    /^Size = / { Size = $3 }
    /^Characteristics = / { print Path "|" Size "|" substr($0, 19) }'
}
