# shellcheck shell=bash
# Debian packages that building, testing and running the module need. Sourced by ./test and ./run.
# libclang-rt-dev: clang's runtimes of AddressSanitizer, UBSan and libFuzzer (the sanitizer build), which
# the clang package only recommends and an install without recommendations leaves out.
CORVALE_PACKAGES=(cmake make g++ g++-multilib clang libclang-rt-dev lld llvm googletest 7zip valgrind python3
                  qemu-system-x86)
# What ./run --gdb needs besides (./test installs it too: a test drives a gdb session).
# The lists below are named to corvale_install_packages, which reads them by name.
# shellcheck disable=SC2034
CORVALE_DEBUG_PACKAGES=(gdb)
# What only the tests need besides: tmux, the terminal in which a test types at ./run --gdb; shellcheck,
# which checks the project's scripts.
# shellcheck disable=SC2034
CORVALE_TEST_PACKAGES=(tmux shellcheck)

# Installs what is missing of CORVALE_PACKAGES and of the lists named as arguments (as root), or prints the
# one command that would and fails.
corvale_install_packages() {
  local missing=()
  local package list
  local wanted=("${CORVALE_PACKAGES[@]}")
  for list in "$@"; do
    [[ "$list" =~ ^[A-Z_]+$ ]] || return 1
    eval 'wanted+=("${'"$list"'[@]}")'
  done
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # One install command, run as root and shown otherwise.
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; run as root first:" >&2
    echo "  apt-get update && DEBIAN_FRONTEND=noninteractive ${install[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive "${install[@]}"
}
