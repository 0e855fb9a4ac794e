#!/usr/bin/env bash
# The packages' install (Tools/RequiredPackages.sh) as root and as another user, on a machine where some of
# the packages are missing: the line shown to a user who is not root, run as root, does exactly what the
# install as root does (the same apt-get calls, arguments and DEBIAN_FRONTEND). apt-get, dpkg-query and id
# are stand-ins that log what they were asked.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: InstallCommandTest.sh SOURCE_DIR" >&2; exit 2; }
source_dir=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

# cmake is installed; everything else is missing.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && { printf 'install ok installed'; exit 0; }
exit 1
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND-} apt-get $*" >>"$CALLS"
STUB
cat >"$stubs/id" <<'STUB'
#!/bin/sh
echo "$USER_ID"
STUB
chmod +x "$stubs"/*

install_as() {  # USER_ID CALLS: the install of ./test's packages, what it printed on standard error
  env -i PATH="$stubs:/usr/bin:/bin" USER_ID="$1" CALLS="$2" bash -c \
    'source "$0/Tools/RequiredPackages.sh" && corvale_install_packages CORVALE_DEBUG_PACKAGES' "$source_dir" \
    >/dev/null 2>"$stubs/said"
  local status=$?
  cat "$stubs/said"
  return "$status"
}

failed=0
fail() { echo "FAILED: $*"; failed=1; }

: >"$stubs/root-calls"
install_as 0 "$stubs/root-calls" >/dev/null || fail "the install as root failed"
said=$(install_as 1000 "$stubs/user-calls") && fail "the install as another user did not fail"
[ -e "$stubs/user-calls" ] && fail "the install as another user ran apt-get"
line=$(printf '%s\n' "$said" | sed -n 's/^  \(apt-get .*\)$/\1/p')
[ -n "$line" ] || fail "no install line shown: $said"
: >"$stubs/line-calls"
env -i PATH="$stubs:/usr/bin:/bin" CALLS="$stubs/line-calls" bash -c "$line" || fail "the line shown failed: $line"

echo "as root:"
cat "$stubs/root-calls"
echo "the line shown to another user: $line"
cat "$stubs/line-calls"
grep -q -- '--no-install-recommends' "$stubs/root-calls" || fail "the install as root does not leave recommendations out"
grep -q ' cmake' "$stubs/root-calls" && fail "an installed package is installed again"
grep -q ' gdb' "$stubs/root-calls" || fail "a missing package of the lists named is not installed"
cmp -s "$stubs/root-calls" "$stubs/line-calls" || fail "the line shown does not do what the install as root does"
exit "$failed"
