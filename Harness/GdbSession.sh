# The gdb session of ./run --gdb, sourced by ./run (bash). corvale_gdb_session boots through the command
# in the array boot with QEMU's gdb stub on 127.0.0.1:gdb_port (a free port when empty), and runs gdb on
# the harness's ELF (harness_elf) with a start-up script that stops at the harness's HarnessImageLoaded for
# the module, adds the module's debug file (debug_file) there at the base where it was loaded (less the
# offset of the debug file's sections above the TE image's, Tools/DebugFileOffset.sh), and stops at
# CorvaleEntryPoint. With gdb_script, gdb runs in batch mode with that file's commands next. Files go to
# the boot's folder (out). Returns the boot's verdict (BootQemu.sh's exit status).

# A TCP port of 127.0.0.1 that nothing listens on now.
corvale_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Text as the inside of a gdb string used as eval's format: backslashes and quotes escaped, % doubled.
corvale_gdb_format_text() {
  local text=${1//\\/\\\\}
  text=${text//\"/\\\"}
  printf '%s' "${text//%/%%}"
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
target remote 127.0.0.1:$port
break HarnessImageLoaded if \$_streq(Name, "Corvale")
continue
eval "echo The harness loaded Corvale with its image base at 0x%08x: add-symbol-file $(corvale_gdb_format_text "$debug_path") -o 0x%x\\\\n", ImageBase, ImageBase - $debug_offset
eval "add-symbol-file \\"$(corvale_gdb_format_text "$debug_path")\\" -o 0x%x", ImageBase - $debug_offset
delete
break CorvaleEntryPoint
continue
GDB
  echo "gdb: the harness's symbols ($harness_elf) and the module's ($debug_file, added where the harness" \
       "loads it), QEMU's gdb stub at 127.0.0.1:$port; the session's commands are in $commands"
  "${boot[@]}" --gdb-port "$port" --pid-file "$out/qemu.pid" &
  local boot_pid=$!
  if [ -n "$gdb_script" ]; then
    gdb -q -nx -batch -x "$commands" -x "$gdb_script" "$harness_elf"
  else
    gdb -q -nx -x "$commands" "$harness_elf"
  fi
  # gdb has ended: the boot has ended with it (it finished, or gdb killed QEMU); one that gdb let go
  # (detach) gets the time limit.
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
