#!/usr/bin/env bash
# Tries the README's two commands as a new user would, on a fresh Debian root: bootstraps a minimal root
# (debootstrap, variant minbase) of this machine's Debian release from the Debian mirror that its apt
# sources name, adds git and ca-certificates, clones this repository into it (the commit checked out
# here; changes not committed are not in the clone), then runs ./test several times in a row and ./run
# once inside it, with a clean environment and no standard input, as CI does. Prints what it took and
# what each command ended with, keeps the logs, and removes the root (its mounts first) whatever happens.
# Not part of ./test: it runs as root and takes a few minutes.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: Tools/TryOnFreshDebian.sh [--runs N] [--work DIR]
  --runs N    how many times ./test runs in a row (1 to 20), default 3
  --work DIR  where the root and the logs go (default: $TMPDIR or /var/tmp); the root is removed at the
              end, the logs are kept in DIR/fresh-debian.XXXXXX/logs
Runs as root (debootstrap, chroot and bind mounts); installs debootstrap when it is missing.
Exit status: 0 every ./test run and ./run passed, 1 one of them failed, 2 the trial could not be made.
TEXT
}

runs=3 work=${TMPDIR:-/var/tmp}
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2-}; shift 2 || { usage >&2; exit 2; } ;;
    --work) work=${2-}; shift 2 || { usage >&2; exit 2; } ;;
    -h|--help) usage; exit 0 ;;
    *) echo "TryOnFreshDebian.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
if ! [[ "$runs" =~ ^[0-9]{1,2}$ ]] || [ "$runs" -lt 1 ] || [ "$runs" -gt 20 ]; then
  echo "TryOnFreshDebian.sh: --runs takes a number from 1 to 20, not \"$runs\"" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "TryOnFreshDebian.sh: runs as root (debootstrap, chroot and mounts)" >&2
  exit 2
fi
repository=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repository" rev-parse HEAD)

# The release and the mirror this machine installs from: the first apt source of the release's main suite
# with the main component (deb822 .sources files, then one-line .list files).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
[ -n "$codename" ] || { echo "TryOnFreshDebian.sh: /etc/os-release names no release" >&2; exit 2; }
debian_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && (" " components " ") ~ / main /)
          { print uri; found = 1; exit }
        types = suites = components = uri = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "components:" { $1 = ""; components = $0 }
      tolower($1) == "uris:" { uri = $2 }
      END { if (!found) flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$codename" '
      $1 != "deb" { next }
      { sub(/\[[^]]*\]/, "") }
      $3 == suite { for (i = 4; i <= NF; i++) if ($i == "main") { print $2; exit } }' "$file"
  done
}
mirror=$(debian_mirror | head -n 1)
[ -n "$mirror" ] || { echo "TryOnFreshDebian.sh: no apt source of $codename main to bootstrap from" >&2; exit 2; }

if ! command -v debootstrap >/dev/null; then
  echo "installing debootstrap"
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null
fi

mkdir -p "$work"
trial=$(mktemp -d "$work/fresh-debian.XXXXXX")
root=$trial/root logs=$trial/logs
mkdir -p "$root" "$logs"
mounted=()
# Whatever happens: the processes still running in the root end, the mounts go (the last first), and
# only then the root itself, never across a file system boundary (a mount left there is not followed).
clean_up() {
  local link pid index
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}
    pid=${pid%/root}
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" || true
  done
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "TryOnFreshDebian.sh: a mount is left under $root; not removing it" >&2
    return
  fi
  rm -rf --one-file-system "$root"
  echo "The root is removed; the logs are in $logs"
}
trap clean_up EXIT
mount_in_root() {
  local target=$root$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}

seconds() { date +%s; }
elapsed() { echo $(($(seconds) - $1)); }
started=$(seconds)
echo "Bootstrapping Debian $codename (minbase) from $mirror into $root"
if ! debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1; then
  echo "TryOnFreshDebian.sh: debootstrap failed; the end of $logs/debootstrap.log:" >&2
  tail -n 15 "$logs/debootstrap.log" >&2
  exit 2
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sys
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts

# The user's shell: a fresh login's environment, no standard input.
in_root() {
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$root" /bin/bash -c "$1" </dev/null
}
in_root 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git ca-certificates' \
  >"$logs/git.log" 2>&1 || { echo "TryOnFreshDebian.sh: installing git failed (see $logs/git.log)" >&2; exit 2; }
echo "Root ready in $(elapsed "$started") s: $(in_root 'dpkg-query -W | wc -l') packages"
git clone -q --no-hardlinks "$repository" "$root/root/corvale"
git -C "$root/root/corvale" checkout -q "$commit"
echo "Cloned $repository at $commit"

failed=0
packages_before=$(in_root 'dpkg-query -W | wc -l')
for ((run = 1; run <= runs; run++)); do
  started=$(seconds)
  if in_root 'cd /root/corvale && ./test' >"$logs/test-$run.log" 2>&1; then status=0; else status=$?; fi
  took=$(elapsed "$started")
  summary=$(grep -E '^[0-9]+% tests passed' "$logs/test-$run.log" | tail -n 1 || true)
  echo "./test run $run: exit $status in $took s: ${summary:-no CTest summary} (log: $logs/test-$run.log)"
  if [ "$run" = 1 ]; then
    installed=$(grep -m 1 '^installing: ' "$logs/test-$run.log" | wc -w || true)
    echo "  ./test installed $(( $(in_root 'dpkg-query -W | wc -l') - packages_before )) packages" \
         "($((installed > 0 ? installed - 1 : 0)) named in Tools/RequiredPackages.sh, the rest their dependencies)"
  fi
  [ "$status" = 0 ] || failed=1
  grep -E '^ *[0-9]+ - .* \((Failed|Timeout|Subprocess aborted|Not Run)\)' "$logs/test-$run.log" | sed 's/^/  /' || true
done
started=$(seconds)
if in_root 'cd /root/corvale && ./run' >"$logs/run.log" 2>&1; then status=0; else status=$?; fi
echo "./run: exit $status in $(elapsed "$started") s: $(tail -n 1 "$logs/run.log") (log: $logs/run.log)"
[ "$status" = 0 ] || failed=1
exit "$failed"
