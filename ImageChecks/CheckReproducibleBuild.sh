#!/bin/sh
# CheckReproducibleBuild.sh SOURCE WORK JOBS: the same sources give the same products in any folder. Copies
# the repository's files (tracked and untracked, not the ignored build folders) into two folders of
# different names and depths under WORK, builds the image products in each from scratch (configure, then
# the flash image's target and what it needs), and compares Corvale.te, Corvale.ffs, Corvale.fv,
# CorvaleFlash.bin and the debug file Corvale.debug byte for byte, and what `cmake --install` lays out from
# each (the PEIM file, the TE image, the debug file, the headers, the manifest); then touches one source in
# the first copy, builds and installs it again and compares once more.
set -eu
[ $# -eq 3 ] || { echo "usage: CheckReproducibleBuild.sh SOURCE WORK JOBS" >&2; exit 2; }
Source=$1 Work=$2 Jobs=$3
. "$(dirname "$0")/ImageFacts.sh"

Products="Corvale.te Corvale.ffs Corvale.fv CorvaleFlash.bin Corvale.debug"
rm -rf "$Work"
mkdir -p "$Work/one" "$Work/two/a/deeper"
First="$Work/one/corvale"
Second="$Work/two/a/deeper/another-name"

Copy() { sh "$(dirname "$0")/../Tools/CopySources.sh" "$1" "$2"; }

Build() {
  { cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$1/build" -j "$Jobs" --target CorvaleFlash CorvaleManifest &&
    cmake --install "$1/build" --prefix "$1/installed"; } >"$1.log" 2>&1 ||
    { tail -n 30 "$1.log"; Check "the build in $1" succeeds fails; Finish; }
}

Compare() {
  for Name in $Products; do
    if cmp -s "$First/build/$Name" "$Second/build/$Name"; then Same=yes; else Same=no; fi
    Check "$Name alike in both folders$1" yes "$Same"
    [ "$Same" = yes ] || cmp -l "$First/build/$Name" "$Second/build/$Name" 2>&1 | head -n 5
  done
  Installed=$(cd "$First/installed" && find . -type f | sort | tr "\n" " ")
  Check "the same files installed in both folders$1" "$Installed" "$(cd "$Second/installed" && find . -type f | sort | tr "\n" " ")"
  for Name in $Installed; do
    if cmp -s "$First/installed/$Name" "$Second/installed/$Name"; then Same=yes; else Same=no; fi
    Check "installed ${Name#./} alike in both folders$1" yes "$Same"
  done
}

Copy "$Source" "$First"
Copy "$Source" "$Second"
Build "$First" &
FirstBuild=$!
Build "$Second"
wait "$FirstBuild"
Compare ""
touch "$First/Library/BasePrintLib/FormatOutput.cpp"
Build "$First"
Compare " (after a source was touched and the first rebuilt)"
rm -rf "$Work"
Finish
