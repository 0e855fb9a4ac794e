#!/bin/sh
# One short, repeatable run of a fuzz target, as CTest runs it:
#   RunFuzzTarget.sh TARGET WORK SEEDS [libFuzzer options...]
# It starts from the checked-in seeds, writes what it finds only below WORK (emptied first), and fails
# with the input kept in WORK when the target crashes or its oracle fails.
set -eu
[ $# -ge 3 ] || { echo "usage: RunFuzzTarget.sh TARGET WORK SEEDS [libFuzzer options...]" >&2; exit 2; }
target=$1 work=$2 seeds=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus"
exec "$target" -seed=1 -timeout=10 -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds"
