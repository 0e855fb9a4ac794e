#!/bin/sh
# Runs every fuzz target for a while, each growing its own corpus outside the source tree:
#   FuzzLong.sh BINARIES SEEDS TARGET...
# CORVALE_FUZZ_SECONDS (default 60): the time for each target; CORVALE_FUZZ_CORPUS (default
# BINARIES/corpus): where the corpora and any failing inputs are kept, one folder per target.
# Exits 1 when a target failed; its input is in CORPUS/TARGET/ as crash-*, leak-* or timeout-*.
set -u
[ $# -ge 2 ] || { echo "usage: FuzzLong.sh BINARIES SEEDS TARGET..." >&2; exit 2; }
binaries=$1 seeds=$2
shift 2
seconds=${CORVALE_FUZZ_SECONDS:-60}
corpus=${CORVALE_FUZZ_CORPUS:-$binaries/corpus}
failed=""
for target in "$@"; do
  mkdir -p "$corpus/$target"
  echo "== $target: $seconds s, corpus $corpus/$target"
  if ! "$binaries/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$corpus/$target/" "$corpus/$target" "$seeds/$target"; then
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz-long: failed:$failed" >&2
  exit 1
fi
echo "fuzz-long: every target ran $seconds s without a failure"
