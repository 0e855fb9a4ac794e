#!/bin/sh
# CopySources.sh SOURCE DESTINATION: copies the repository's files from SOURCE into DESTINATION (made when
# missing) as they are in its work tree, changes not committed included. In a git work tree whose root is
# SOURCE: the files that git lists, tracked and untracked, not the ignored ones (the build folders). In a
# plain copy of the sources (no .git, or no git installed): every file but the build folders, build* at
# the top as .gitignore names them, and $CORVALE_BUILD_DIR when it lies inside SOURCE.
set -eu
[ $# -eq 2 ] || { echo "usage: CopySources.sh SOURCE DESTINATION" >&2; exit 2; }
Source=$(cd "$1" && pwd -P)
mkdir -p "$2"
Destination=$(cd "$2" && pwd -P)
if command -v git >/dev/null 2>&1 && [ "$(git -C "$Source" rev-parse --show-toplevel 2>/dev/null)" = "$Source" ]; then
  # A tracked file deleted in the work tree is left out, as a checkout of the work tree would not have it.
  (cd "$Source" && git ls-files -z --cached --others --exclude-standard |
     tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$Destination" -xf -
else
  Build=${CORVALE_BUILD_DIR:-build}
  case $Build in /*) Build=${Build#"$Source"/} ;; esac
  tar -C "$Source" --exclude='./build*' --exclude="./$Build" --exclude=./.git -cf - . | tar -C "$Destination" -xf -
fi
