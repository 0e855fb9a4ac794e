#!/bin/sh
# Each header given compiles alone, from the include folder given and nothing else, as C99, as C11 and as
# C++20 (freestanding, IA32, -pedantic -Werror -Wall -Wextra); and in each language a false LAYOUT_CHECK
# stops the compilation, so that a check that compiled to nothing would be seen.
#   CheckHeadersCompileAlone.sh CLANG INCLUDE_DIR HEADER...   (HEADER relative to INCLUDE_DIR)
set -u
[ $# -ge 3 ] || { echo "usage: CheckHeadersCompileAlone.sh CLANG INCLUDE_DIR HEADER..." >&2; exit 2; }
Clang=$1
Include=$2
shift 2
Failed=0
Scratch=$(mktemp -d)
trap 'rm -rf "$Scratch"' EXIT

Compile() {  # LANGUAGE_FLAGS... FILE
  "$Clang" -m32 -ffreestanding -pedantic -Werror -Wall -Wextra -fsyntax-only -I "$Include" "$@" 2>"$Scratch/errors"
}
Report() {  # RESULT TEXT
  if [ "$1" = 0 ]; then
    echo "ok   $2"
  else
    echo "FAIL $2"
    sed 's/^/       /' "$Scratch/errors"
    Failed=1
  fi
}

for Header in "$@"; do
  for Language in "-x c-header -std=c99" "-x c-header -std=c11" "-x c++-header -std=c++20"; do
    # shellcheck disable=SC2086  # the language flags are words
    Compile $Language "$Include/$Header"
    Report $? "$Header compiles alone ($Language)"
  done
done

printf '#include <BaseTypes.h>\nLAYOUT_CHECK(sizeof(EFI_GUID) == 15);\n' >"$Scratch/WrongLayout.h"
for Language in "-x c-header -std=c99" "-x c-header -std=c11" "-x c++-header -std=c++20"; do
  # shellcheck disable=SC2086
  if Compile $Language "$Scratch/WrongLayout.h"; then Result=1; else Result=0; fi
  echo "a LAYOUT_CHECK that holds false compiled" >"$Scratch/errors"
  Report $Result "a false LAYOUT_CHECK stops the compilation ($Language)"
done
exit $Failed
