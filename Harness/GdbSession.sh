#!/usr/bin/env bash
# The gdb session of ./run --gdb: boots through the command after "--" (Harness/BootQemu.sh and its
# arguments) with QEMU's gdb stub on 127.0.0.1, and runs gdb on the harness's ELF with the session's own
# stops (Harness/GdbSession.py): when the harness has loaded the module, it adds the module's debug file
# where the module lies (the image base less the offset of the debug file's sections above the TE image's,
# which the build wrote beside the debug file: DEBUG_FILE.offset), then stops at the first stop. A fault stops gdb with the faulting frame
# selected; when the harness ends the boot, gdb detaches and ends, and QEMU ends with the verdict. With a
# script, gdb runs in batch mode with that file's commands next, and ends the boot (kill) when they leave
# it stopped; interactively, quit does the same. ./run has checked every value. Exits with the boot's
# verdict (BootQemu.sh's exit status), 2 on bad arguments.
set -uo pipefail
# shellcheck source=Harness/DebugFileOffset.sh
source "$(dirname "$0")/DebugFileOffset.sh"

usage() {
  cat <<'TEXT'
usage: GdbSession.sh --harness ELF --debug-file FILE --out DIR [options] -- BOOT-COMMAND...
  --harness ELF       the harness's ELF, whose symbols gdb starts with
  --debug-file FILE   the module's debug file, added where the harness loads the module (its offset is
                      read from FILE.offset beside it, which the build writes)
  --out DIR           the boot's folder: the session's command files and QEMU's pid go there
  --port PORT         the gdb stub's TCP port; default: a free one
  --stop FUNCTION     the first stop, default ModuleEntryPoint
  --script FILE       batch mode: FILE's commands at the first stop, then the boot ended if left stopped
  --init FILE         gdb commands of the user's, run before gdb connects (repeatable)
  --peim-debug NAME=FILE  the debug file of the PEIM named NAME, added where the harness loads it (its
                      offset read from FILE.offset beside it; repeatable)
  --limit S           how long a boot that gdb let go may go on after gdb ended, default 60
BOOT-COMMAND gets --gdb-port PORT --pid-file DIR/qemu.pid appended, and runs in a session of its own, so
that the terminal's Ctrl-C reaches gdb (which stops the target) and not QEMU.
TEXT
}

harness_elf= debug_file= out= port= stop=ModuleEntryPoint script= inits=() limit=60 peim_files=
while [ $# -gt 0 ]; do
  case "$1" in
    --harness|--debug-file|--out|--port|--stop|--script|--init|--limit|--peim-debug)
      if [ $# -lt 2 ]; then
        echo "GdbSession.sh: $1 needs a value" >&2
        usage >&2
        exit 2
      fi
      case "$1" in
        --harness) harness_elf=$2 ;;
        --debug-file) debug_file=$2 ;;
        --out) out=$2 ;;
        --port) port=$2 ;;
        --stop) stop=$2 ;;
        --script) script=$2 ;;
        --init) inits+=("$2") ;;
        --limit) limit=$2 ;;
        --peim-debug)
          peim_file=${2#*=}
          peim_offset=$(corvale_debug_offset "$peim_file") ||
            { echo "GdbSession.sh: no offset of $peim_file beside it ($peim_file.offset)" >&2; exit 2; }
          peim_files+="${2%%=*}"$'\t'"$(realpath "$peim_file")"$'\t'"$peim_offset"$'\n' ;;
      esac
      shift 2 ;;
    --) shift; break ;;
    -h|--help) usage; exit 0 ;;
    *) echo "GdbSession.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
boot=("$@")
if [ -z "$harness_elf" ] || [ -z "$debug_file" ] || [ -z "$out" ] || [ ${#boot[@]} -eq 0 ]; then
  usage >&2
  exit 2
fi
cd "$(dirname "$0")/.." || exit 2

if [ -z "$port" ]; then
  # A TCP port of 127.0.0.1 that nothing listens on now.
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
    { echo "./run: no free TCP port for the gdb stub" >&2; exit 2; }
elif ! python3 - "$port" 2>/dev/null <<'PY'
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as QEMU binds it
listener.bind(("127.0.0.1", int(sys.argv[1])))
PY
then
  # A port that another program holds: QEMU could not listen there, and gdb would wait on that program.
  # The boot ends here, saying so as the boot script says what ended a boot (its folder's no-verdict.txt).
  echo "the gdb port 127.0.0.1:$port is taken: QEMU's gdb stub could not listen there" >"$out/no-verdict.txt"
  echo "GdbSession.sh: $(cat "$out/no-verdict.txt")" >&2
  exit 2
fi
debug_path=$(realpath "$debug_file") || exit 2
debug_offset=$(corvale_debug_offset "$debug_file") ||
  { echo "GdbSession.sh: no offset of the debug file beside it ($debug_file.offset, which the build writes)" >&2; exit 2; }
# The session's settings first, then the user's own commands (so that theirs win), then the session.
settings=$out/session-settings.gdb
cat >"$settings" <<GDB
set pagination off
set width 0
set confirm off
set tcp connect-timeout 30
GDB
commands=$out/session.gdb
cat >"$commands" <<GDB
source $(realpath Harness/GdbSession.py)
define hook-quit
  python end_the_boot("gdb was told to quit")
end
target remote 127.0.0.1:$port
continue
python add_module_symbols()
tbreak $stop
continue
GDB
ending=$out/session-end.gdb
echo 'python end_the_boot("the gdb script ended with the boot stopped")' >"$ending"
files=(-x "$settings")
for init in "${inits[@]}"; do
  files+=(-x "$init")
done
files+=(-x "$commands")
mode=()
if [ -n "$script" ]; then
  mode=(-batch)
  files+=(-x "$script" -x "$ending")
fi
echo "gdb: the harness's symbols ($harness_elf) and the module's ($debug_file, added where the harness" \
     "loads it), QEMU's gdb stub at 127.0.0.1:$port; the session's commands are in $commands"

# The boot runs in a session of its own: no signal of the terminal (Ctrl-C, Ctrl-\) reaches QEMU; gdb
# gets Ctrl-C and interrupts the target through the stub. When this script is ended (the terminal closed),
# the boot ends with it: its process group, which setsid made for it, holds QEMU (./run may already have
# removed the boot's folder, and QEMU's pid file with it).
setsid -w "${boot[@]}" --gdb-port "$port" --pid-file "$out/qemu.pid" &
boot_pid=$!
stop_boot() {
  kill -TERM -- "-$boot_pid" 2>/dev/null || { [ -s "$out/qemu.pid" ] && kill "$(cat "$out/qemu.pid")" 2>/dev/null; }
}
trap 'stop_boot; exit 2' HUP TERM
CORVALE_GDB_DEBUG_FILE=$debug_path CORVALE_GDB_DEBUG_OFFSET=$debug_offset CORVALE_GDB_ENDED_MARK=$out/gdb-ended-the-boot \
  CORVALE_GDB_PEIM_DEBUG_FILES=$peim_files gdb -q -nx "${mode[@]}" "${files[@]}" "$harness_elf"
# gdb has ended: the boot has ended with it (it finished, or gdb killed QEMU); one that gdb let go
# (a script's detach) gets the time limit.
waited=0
while kill -0 "$boot_pid" 2>/dev/null && [ "$waited" -lt $((limit * 10)) ]; do
  sleep 0.1
  waited=$((waited + 1))
done
if kill -0 "$boot_pid" 2>/dev/null; then
  echo "./run: the boot did not end within $limit s after gdb ended; stopping QEMU" >&2
  stop_boot
fi
wait "$boot_pid"
