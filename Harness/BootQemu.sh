#!/usr/bin/env bash
# Boots the module on an emulated PC from a flash image (QEMU -bios): the harness's start-up code at the
# reset vector, the module in the flash's firmware volume. The scenario reaches the harness as QEMU's
# firmware configuration file opt/corvale/scenario.
# Writes the two UART transcripts and the harness's report into the output folder and exits with
#   0  every check of the harness passed (its report ends with "RESULT: PASS" and QEMU agrees)
#   1  the harness ran and some check failed
#   2  no verdict: QEMU crashed, the processor faulted, the boot timed out, or the arguments were bad
set -uo pipefail

usage() {
  cat <<'TEXT'
BootQemu.sh --flash FILE --out DIR [options]
  --flash FILE        the flash image (a multiple of 64 KiB; it ends at 4 GiB), e.g. build/CorvaleFlash.bin
  --out DIR           the folder for the transcripts and the harness's report
  --ports FILE        the devices' I/O ports, as the build writes them: BootPorts.sh in the build folder
  --volume-base ADDRESS   the firmware volume to dispatch lies at ADDRESS, right below the harness's image
                      (a flash of Harness/VolumeFlash.sh); default: the flash is the build's own volume
  --cpus N            processors (-smp N, 1 to 255), default 4
  --machine NAME      the emulated PC: pc (i440FX, the default) or q35
  --cpu-model MODEL   QEMU's processor model (-cpu MODEL, one with MMX, e.g. pentium3, Skylake-Client);
                      default: the machine's own
  --debug-config B    the byte that the debug configuration port reads (0x00 to 0xFF, e.g. 0x0E); default
                      none: no device, the port reads 0xFF
  --halt-config B     the byte that the assertion halt port reads (0x00 to 0xFF), or none (the default)
  --mp early|late|never   when the MP services PPI is installed, default early
  --no-provider       the reserved-memory provider never installs its PPI
  --provider-late     the reserved-memory provider installs its PPI only after permanent memory
  --mp-fails          the MP services PPI runs the module's broadcast, then answers EFI_DEVICE_ERROR
  --foundation NAME   the PEI Foundation's behaviours: shadowed (the default) or in-place, then moving, then
                      no-shadow or shadow-fails, joined by commas, e.g. in-place,moving (in-place needs a flash
                      image prepared for it: CorvaleFlashInPlace.bin)
  --dispatch WHEN     before-memory (the default) or after-memory: the volume is reported to the dispatcher
                      only once permanent memory is installed
  --gdb-port PORT     QEMU waits before the first instruction for a debugger on 127.0.0.1:PORT (its gdb
                      stub listens on no other address); no time limit then
  --gdb               the same on port 1234
  --pid-file FILE     QEMU writes its process id there
  --harness-symbols ELF   after a fault, name the harness's places in the report from ELF's DWARF
  --symbols IMAGE=FILE    ... and those of IMAGE (e.g. Corvale.te) from its debug file FILE (repeatable)
  --timeout S         hard limit for the boot in seconds, default 60
TEXT
}

flash= out= cpus=4 machine=pc cpu_model= debug_config=none halt_config=none mp=early provider=present foundation=shadowed dispatch=before-memory
gdb_port= limit=60 pid_file= harness_symbols= symbols=() ports= volume_base= mp_fails=0
# A usage error gives no verdict, like any bad argument.
usage_error() {
  echo "BootQemu.sh: $1" >&2
  usage >&2
  exit 2
}
while [ $# -gt 0 ]; do
  option=$1
  case "$option" in
    --no-provider) provider=absent; shift; continue ;;
    --provider-late) provider=late; shift; continue ;;
    --mp-fails) mp_fails=1; shift; continue ;;
    --gdb) gdb_port=1234; shift; continue ;;
    -h|--help) usage; exit 0 ;;
    --flash|--out|--ports|--volume-base|--cpus|--machine|--cpu-model|--debug-config|--halt-config|--mp|--foundation|--dispatch|\
    --gdb-port|--pid-file|\
    --harness-symbols|--symbols|--timeout) ;;
    *) usage_error "unknown argument $option" ;;
  esac
  { [ $# -ge 2 ] && [ -n "$2" ]; } || usage_error "$option needs a value"
  value=$2
  shift 2
  case "$option" in
    --flash) flash=$value ;;
    --out) out=$value ;;
    --ports) ports=$value ;;
    --volume-base) volume_base=$value ;;
    --cpus) cpus=$value ;;
    --machine) machine=$value ;;
    --cpu-model) cpu_model=$value ;;
    --debug-config) debug_config=$value ;;
    --halt-config) halt_config=$value ;;
    --mp) mp=$value ;;
    --foundation) foundation=$value ;;
    --dispatch) dispatch=$value ;;
    --gdb-port) gdb_port=$value ;;
    --pid-file) pid_file=$value ;;
    --harness-symbols) harness_symbols=$value ;;
    --symbols) symbols+=("$value") ;;
    --timeout) limit=$value ;;
  esac
done
[ -n "$flash" ] || usage_error "--flash is needed"
[ -n "$out" ] || usage_error "--out is needed"
[ -n "$ports" ] || usage_error "--ports is needed"
# The values follow the rules that ./run checks its own options with.
source "$(dirname "$0")/BootOptions.sh"
for checked in --cpus:"$cpus" --machine:"$machine" --debug-config:"$debug_config" --halt-config:"$halt_config" --mp:"$mp" \
               --foundation:"$foundation" --dispatch:"$dispatch" --timeout:"$limit"; do
  why=$(corvale_refusal "${checked%%:*}" "${checked#*:}") || { echo "BootQemu.sh: $why" >&2; exit 2; }
done
if [ -n "$cpu_model" ]; then
  why=$(corvale_refusal --cpu-model "$cpu_model") || { echo "BootQemu.sh: $why" >&2; exit 2; }
fi
for checked in --gdb-port:"$gdb_port" --volume-base:"$volume_base"; do
  [ -n "${checked#*:}" ] || continue
  why=$(corvale_refusal "${checked%%:*}" "${checked#*:}") || { echo "BootQemu.sh: $why" >&2; exit 2; }
done
cpus=$(corvale_number "$cpus") limit=$(corvale_number "$limit")
# The scenario's text names the foundation and the dispatch only when they are not the default ones.
scenario="mp=$mp provider=$provider"
[ "$foundation" != shadowed ] && scenario+=" foundation=$foundation"
[ "$dispatch" != before-memory ] && scenario+=" dispatch=$dispatch"
[ -n "$volume_base" ] && scenario+=" volume=$(printf '0x%08X' "$volume_base")"
[ "$mp_fails" = 1 ] && scenario+=" mp-answer=device-error"
if ! [ -f "$flash" ] || [ $(( $(stat -c %s "$flash") % 65536 )) -ne 0 ] || [ "$(stat -c %s "$flash")" -eq 0 ]; then
  echo "BootQemu.sh: the flash image $flash is not a file of a multiple of 64 KiB" >&2
  exit 2
fi
# The ports of the module's and the harness's devices, as the build wrote them from their headers.
# shellcheck source=/dev/null
source "$ports" 2>/dev/null && [ -n "${corvale_debug_exit_port-}" ] || {
  echo "BootQemu.sh: $ports is not the boot's ports as the build writes them (BootPorts.sh in the build folder)" >&2
  exit 2
}
hex() { local value=${1#0x}; value=${value#0X}; printf '0x%02x' "$((16#$value))"; }

if ! mkdir -p "$out" 2>/dev/null || ! [ -w "$out" ]; then
  echo "BootQemu.sh: cannot write the output folder $out" >&2
  exit 2
fi
platform_uart=$out/platform-uart.txt
fixed_uart=$out/fixed-uart.txt
report=$out/harness.txt
ending=$out/no-verdict.txt
rm -f "$platform_uart" "$fixed_uart" "$report" "$out/qemu-errors.txt" "$ending"

args=(-machine "$machine,hpet=off" -m 128M -smp "$cpus" -nodefaults -display none -no-reboot
      -bios "$flash" -fw_cfg "name=opt/corvale/scenario,string=${scenario//,/,,}"
      -chardev "file,id=platformuart,path=$platform_uart"
      -device "isa-serial,iobase=$corvale_platform_uart_base,irq=4,chardev=platformuart"
      -chardev "file,id=fixeduart,path=$fixed_uart"
      -device "isa-serial,iobase=$corvale_fixed_uart_base,irq=5,chardev=fixeduart"
      -chardev "file,id=report,path=$report" -device "isa-debugcon,iobase=$corvale_debug_console_port,chardev=report"
      -device "isa-debug-exit,iobase=$corvale_debug_exit_port,iosize=1")
[ -n "$cpu_model" ] && args+=(-cpu "$cpu_model")
# A debug console with readback answers every read of its port with that byte; what is written is dropped.
if [ "$debug_config" != none ]; then
  args+=(-chardev "null,id=debugconfig"
         -device "isa-debugcon,iobase=$corvale_debug_configuration_port,readback=$(hex "$debug_config"),chardev=debugconfig")
fi
if [ "$halt_config" != none ]; then
  args+=(-chardev "null,id=haltconfig"
         -device "isa-debugcon,iobase=$corvale_assertion_halt_port,readback=$(hex "$halt_config"),chardev=haltconfig")
fi

[ -n "$pid_file" ] && args+=(-pidfile "$pid_file")
if [ -n "$gdb_port" ]; then
  echo "QEMU waits for a debugger at the reset vector: gdb -ex 'target remote 127.0.0.1:$gdb_port'" \
       "(the harness's symbols: image/Harness/CorvaleHarness.elf in the build folder)" >&2
  # stderr line-buffered: QEMU writes its program name and its message apart, and under gdb another
  # process writes to the same terminal between the two.
  stdbuf -eL qemu-system-i386 "${args[@]}" -gdb "tcp:127.0.0.1:$gdb_port" -S 2> >(tee "$out/qemu-errors.txt" >&2)
  status=$?
else
  # QEMU's monitor on two FIFOs: at the time limit it is asked where each processor is, then to quit.
  monitor=$out/monitor
  rm -f "$monitor.in" "$monitor.out"
  mkfifo "$monitor.in" "$monitor.out"
  qemu-system-i386 "${args[@]}" -chardev "pipe,id=monitor,path=$monitor" -mon chardev=monitor,mode=readline \
    2>"$out/qemu-errors.txt" &
  qemu_pid=$!
  # QEMU runs in the background, where an interrupt does not reach it: it ends with this script.
  trap 'kill -KILL "$qemu_pid" 2>/dev/null' EXIT
  waited=0
  while kill -0 "$qemu_pid" 2>/dev/null && [ "$waited" -lt $((limit * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$qemu_pid" 2>/dev/null; then
    # The answers' end is open before the question goes out, so that nothing QEMU answers is lost, and read
    # to its end, which comes when QEMU quits; a QEMU that does not answer is given 5 s.
    timeout 5 bash -c 'exec 3<"$1" && printf "info registers -a\nquit\n" >"$2" && exec cat <&3' - \
      "$monitor.out" "$monitor.in" >"$out/processors.txt" 2>/dev/null
    kill -KILL "$qemu_pid" 2>/dev/null
    wait "$qemu_pid"
    status=124
  else
    wait "$qemu_pid"
    status=$?
  fi
  trap - EXIT
  rm -f "$monitor.in" "$monitor.out"
  # QEMU repeats each warning for every processor (a model with features that TCG lacks): each is shown once.
  awk '!seen[$0]++' "$out/qemu-errors.txt" >&2
fi
if [ -n "$harness_symbols" ]; then
  "$(dirname "$0")/SymboliseFault.sh" "$report" "$harness_symbols" "${symbols[@]}"
fi

# isa-debug-exit: the harness writes 0 (passed), 1 (checks failed) or 2 (fault); QEMU exits with 2V+1.
# QEMU also exits 1 when it cannot start at all, so the verdict is the harness's own last line, and the exit
# status only has to agree with it.
verdict_line=$(tail -n 1 "$report" 2>/dev/null | tr -d '\r')
case "$status:$verdict_line" in
  "1:RESULT: PASS") exit 0 ;;
  "3:RESULT: FAIL") exit 1 ;;
esac
# Without a verdict, one line says what ended the boot: here, and in no-verdict.txt for ./run's last line.
no_verdict() {
  echo "$1" >"$ending"
  echo "BootQemu.sh: $1" >&2
  exit 2
}
# Where each processor was at the time limit, from QEMU's register dump: processors at one place are named
# together, a place inside a loaded image as IMAGE.te+0xRVA (the images as the report lists them), one in
# the harness by its function (from --harness-symbols).
processor_places() {
  local names address image halted text= place symbolizer
  symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
  while IFS='|' read -r names address image halted; do
    place=$address
    if [ -n "$image" ]; then
      place+=" ($image)"
    elif [ -n "$harness_symbols" ] && [ -n "$symbolizer" ]; then
      local function
      function=$("$symbolizer" --functions=short --obj="$harness_symbols" "$address" 2>/dev/null | head -n 1)
      [ -n "$function" ] && [ "$function" != "??" ] && place+=" (harness: $function)"
    fi
    [ "$halted" = 1 ] && place+=", halted"
    case $names in *,*) names="processors $names" ;; *) names="processor $names" ;; esac
    text+="${text:+; }$names at $place"
  done < <(awk -v Report="$report" '
    function hex(Text,   Value, Index) {
      sub(/^0[xX]/, "", Text)
      Value = 0
      for (Index = 1; Index <= length(Text); Index++) {
        Value = Value * 16 + index("0123456789abcdef", tolower(substr(Text, Index, 1))) - 1
      }
      return Value
    }
    BEGIN {
      while ((getline Line < Report) > 0) {
        if (Line ~ /^(Loading|Running) "/) { split(Line, Quoted, "\""); Name = Quoted[2] }
        if (match(Line, /image base 0x[0-9A-Fa-f]+ to 0x[0-9A-Fa-f]+/)) {
          split(substr(Line, RSTART, RLENGTH), Words, " ")
          Images++; ImageName[Images] = Name; ImageBase[Images] = hex(Words[3]); ImageEnd[Images] = hex(Words[5])
        }
      }
    }
    { sub(/\r$/, "") }
    /^CPU#/ { Cpu = substr($1, 5); Cpus[++Count] = Cpu }
    /^EIP=/ { Eip[Cpu] = hex(substr($1, 5)); Halted[Cpu] = ($0 ~ /HLT=1/) }
    /^CS =/ { Base[Cpu] = hex($3) }
    END {
      for (Index = 1; Index <= Count; Index++) {
        Cpu = Cpus[Index]; Address = Base[Cpu] + Eip[Cpu]; Image = ""
        for (Each = 1; Each <= Images; Each++) {
          if (Address >= ImageBase[Each] && Address < ImageEnd[Each]) {
            Image = sprintf("%s.te+0x%X", ImageName[Each], Address - ImageBase[Each])
          }
        }
        Place = sprintf("0x%08X|%s|%d", Address, Image, Halted[Cpu])
        if (!(Place in Names)) { Names[Place] = Cpu; Order[++Places] = Place } else { Names[Place] = Names[Place] ", " Cpu }
      }
      for (Index = 1; Index <= Places; Index++) print Names[Order[Index]] "|" Order[Index]
    }' "$out/processors.txt" 2>/dev/null)
  echo "$text"
}
fault_line=$(grep -m 1 '^EXCEPTION: ' "$report" 2>/dev/null | tr -d '\r')
if [ "$status" = 124 ]; then
  places=$(processor_places)
  no_verdict "the boot did not finish within $limit s; ${places:-QEMU did not say where the processors were}"
elif [ -n "$fault_line" ] || [ "$status" = 5 ]; then
  no_verdict "the processor faulted (see $report)${fault_line:+: ${fault_line#EXCEPTION: }}"
elif [ -n "$gdb_port" ] && grep -q 'Address already in use' "$out/qemu-errors.txt" 2>/dev/null; then
  no_verdict "the gdb port 127.0.0.1:$gdb_port is taken: QEMU's gdb stub could not listen there"
elif [ ! -s "$report" ] && [ -s "$out/qemu-errors.txt" ]; then
  no_verdict "QEMU did not start: $(grep -m 1 . "$out/qemu-errors.txt")"
fi
no_verdict "QEMU ended with status $status, the harness with no verdict (the last line of $report: ${verdict_line:-nothing})"
