# The gdb session of ./run --gdb, sourced by ./run (bash). corvale_gdb_session boots through the command
# in the array boot with QEMU's gdb stub on 127.0.0.1:gdb_port (a free port when empty), and runs gdb on
# the harness's ELF (harness_elf) with the session's own stops (Harness/GdbSession.py): when the harness
# has loaded the module, it adds the module's debug file (debug_file) where the module lies (the image
# base less the offset of the debug file's sections above the TE image's, Tools/DebugFileOffset.sh), then
# stops at gdb_stop (a function, ModuleEntryPoint when empty). A fault stops gdb with the faulting frame
# selected; when the harness ends the boot, gdb detaches and ends, and QEMU ends with the verdict. With
# gdb_script, gdb runs in batch mode with that file's commands next, and ends the boot (kill) when they
# leave it stopped; interactively, quit does the same. Files go to the boot's folder (out). Returns the
# boot's verdict (BootQemu.sh's exit status).

# A TCP port of 127.0.0.1 that nothing listens on now.
corvale_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

corvale_gdb_session() {
  local port=$gdb_port
  if [ -z "$port" ]; then
    port=$(corvale_free_port) || { echo "./run: no free TCP port for the gdb stub" >&2; return 2; }
  fi
  local debug_path debug_offset
  debug_path=$(realpath "$debug_file") || return 2
  debug_offset=$(Tools/DebugFileOffset.sh "$debug_file" "$image") || return 2
  local commands=$out/session.gdb
  cat >"$commands" <<GDB
set pagination off
set width 0
set confirm off
set tcp connect-timeout 30
source $(realpath Harness/GdbSession.py)
define hook-quit
  python end_the_boot("gdb was told to quit")
end
target remote 127.0.0.1:$port
continue
python add_module_symbols()
tbreak ${gdb_stop:-ModuleEntryPoint}
continue
GDB
  local ending=$out/session-end.gdb
  echo 'python end_the_boot("the gdb script ended with the boot stopped")' >"$ending"
  echo "gdb: the harness's symbols ($harness_elf) and the module's ($debug_file, added where the harness" \
       "loads it), QEMU's gdb stub at 127.0.0.1:$port; the session's commands are in $commands"
  "${boot[@]}" --gdb-port "$port" --pid-file "$out/qemu.pid" &
  local boot_pid=$!
  if [ -n "$gdb_script" ]; then
    CORVALE_GDB_DEBUG_FILE=$debug_path CORVALE_GDB_DEBUG_OFFSET=$debug_offset CORVALE_GDB_ENDED_MARK=$out/gdb-ended-the-boot \
      gdb -q -nx -batch -x "$commands" -x "$gdb_script" -x "$ending" "$harness_elf"
  else
    CORVALE_GDB_DEBUG_FILE=$debug_path CORVALE_GDB_DEBUG_OFFSET=$debug_offset CORVALE_GDB_ENDED_MARK=$out/gdb-ended-the-boot \
      gdb -q -nx -x "$commands" "$harness_elf"
  fi
  # gdb has ended: the boot has ended with it (it finished, or gdb killed QEMU); one that gdb let go
  # (a script's detach) gets the time limit.
  local waited=0
  while kill -0 "$boot_pid" 2>/dev/null && [ "$waited" -lt $((limit * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$boot_pid" 2>/dev/null && [ -s "$out/qemu.pid" ]; then
    echo "./run: the boot did not end within $limit s after gdb ended; stopping QEMU" >&2
    kill "$(cat "$out/qemu.pid")" 2>/dev/null
  fi
  wait "$boot_pid"
}
