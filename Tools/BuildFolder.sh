# shellcheck shell=bash
# The build folder that ./test and ./run share (bash, sourced by both).
#
# corvale_build_folder SCRIPT: sets build to $CORVALE_BUILD_DIR (default: build beside the sources) and
# makes the folder; when it cannot be made or written (a read-only checkout), says so, and how to build
# elsewhere, and returns 1.
# corvale_locked COMMAND...: runs COMMAND holding the build folder's lock. ./test and ./run both take it
# while they configure and build, so that two of them never run CMake on one folder at once.

corvale_build_folder() {
  build=${CORVALE_BUILD_DIR:-build}
  if mkdir -p "$build" 2>/dev/null && [ -w "$build" ]; then
    return 0
  fi
  echo "$1: cannot write the build folder $build; set CORVALE_BUILD_DIR to a folder that can be" \
       "written (e.g. CORVALE_BUILD_DIR=\$HOME/corvale-build $1)" >&2
  return 1
}

corvale_locked() {
  (
    flock 9 || exit 1
    "$@"
  ) 9>"$build/build.lock"
}
