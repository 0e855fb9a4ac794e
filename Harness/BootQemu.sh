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
  --foundation NAME   the PEI Foundation's behaviour: shadowed (the default), in-place, moving or
                      in-place,moving (in-place needs a flash image prepared for it: CorvaleFlashInPlace.bin)
  --gdb-port PORT     QEMU waits before the first instruction for a debugger on 127.0.0.1:PORT (its gdb
                      stub listens on no other address); no time limit then
  --gdb               the same on port 1234
  --pid-file FILE     QEMU writes its process id there
  --harness-symbols ELF   after a fault, name the harness's places in the report from ELF's DWARF
  --symbols IMAGE=FILE    ... and those of IMAGE (e.g. Corvale.te) from its debug file FILE (repeatable)
  --timeout S         hard limit for the boot in seconds, default 60
TEXT
}

flash= out= cpus=4 machine=pc cpu_model= debug_config=none halt_config=none mp=early provider=present foundation=shadowed gdb_port= limit=60
pid_file= harness_symbols= symbols=() ports= volume_base=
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
    --gdb) gdb_port=1234; shift; continue ;;
    -h|--help) usage; exit 0 ;;
    --flash|--out|--ports|--volume-base|--cpus|--machine|--cpu-model|--debug-config|--halt-config|--mp|--foundation|--gdb-port|--pid-file|\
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
               --foundation:"$foundation" --timeout:"$limit"; do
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
# The scenario's text names the foundation only when it is not the default one.
scenario="mp=$mp provider=$provider"
[ "$foundation" != shadowed ] && scenario+=" foundation=$foundation"
[ -n "$volume_base" ] && scenario+=" volume=$(printf '0x%08X' "$volume_base")"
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
rm -f "$platform_uart" "$fixed_uart" "$report" "$out/qemu-errors.txt"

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
  args+=(-chardev null,id=debugconfig
         -device "isa-debugcon,iobase=$corvale_debug_configuration_port,readback=$(hex "$debug_config"),chardev=debugconfig")
fi
if [ "$halt_config" != none ]; then
  args+=(-chardev null,id=haltconfig
         -device "isa-debugcon,iobase=$corvale_assertion_halt_port,readback=$(hex "$halt_config"),chardev=haltconfig")
fi

[ -n "$pid_file" ] && args+=(-pidfile "$pid_file")
if [ -n "$gdb_port" ]; then
  echo "QEMU waits for a debugger at the reset vector: gdb -ex 'target remote 127.0.0.1:$gdb_port'" \
       "(the harness's symbols: image/Harness/CorvaleHarness.elf in the build folder)" >&2
  # stderr line-buffered: QEMU writes its program name and its message apart, and under gdb another
  # process writes to the same terminal between the two.
  stdbuf -eL qemu-system-i386 "${args[@]}" -gdb "tcp:127.0.0.1:$gdb_port" -S
  status=$?
else
  # QEMU repeats each warning for every processor (a model with features that TCG lacks): each is shown once.
  timeout -k 5 "$limit" qemu-system-i386 "${args[@]}" 2>"$out/qemu-errors.txt"
  status=$?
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
case $status in
  124|137) echo "BootQemu.sh: the boot did not finish within $limit s" >&2 ;;
  5) echo "BootQemu.sh: the processor faulted (see $report)" >&2 ;;
  1|3) echo "BootQemu.sh: QEMU ended with status $status but the harness reported no verdict" \
            "(last line of $report: ${verdict_line:-nothing})" >&2 ;;
  *) echo "BootQemu.sh: QEMU ended with status $status and no verdict" >&2 ;;
esac
exit 2
