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
  --cpus N            processors (-smp N, 1 to 16), default 4
  --debug-config B    byte that port 0xC8B reads (e.g. 0x0E); default: no device, the port reads 0xFF
  --halt-config B     byte that port 0xC8A reads; default: no device, the port reads 0xFF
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

flash= out= cpus=4 debug_config= halt_config= mp=early provider=present foundation=shadowed gdb_port= limit=60 pid_file=
harness_symbols= symbols=()
while [ $# -gt 0 ]; do
  case "$1" in
    --flash) flash=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --debug-config) debug_config=$2; shift 2 ;;
    --halt-config) halt_config=$2; shift 2 ;;
    --mp) mp=$2; shift 2 ;;
    --no-provider) provider=absent; shift ;;
    --provider-late) provider=late; shift ;;
    --foundation) foundation=${2-}; shift 2 ;;
    --gdb) gdb_port=1234; shift ;;
    --gdb-port) gdb_port=$2; shift 2 ;;
    --pid-file) pid_file=$2; shift 2 ;;
    --harness-symbols) harness_symbols=$2; shift 2 ;;
    --symbols) symbols+=("$2"); shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "BootQemu.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
if [ -z "$flash" ] || [ -z "$out" ]; then
  usage >&2
  exit 2
fi
if [ -n "$gdb_port" ] && { ! [[ "$gdb_port" =~ ^[0-9]{1,5}$ ]] || [ "$gdb_port" -lt 1 ] || [ "$gdb_port" -gt 65535 ]; }; then
  echo "BootQemu.sh: --gdb-port takes a TCP port, 1 to 65535" >&2
  exit 2
fi
case "$mp" in early|late|never) ;; *) echo "BootQemu.sh: --mp takes early, late or never" >&2; exit 2 ;; esac
case "$foundation" in
  shadowed|in-place|moving|in-place,moving) ;;
  *) echo "BootQemu.sh: --foundation takes shadowed, in-place, moving or in-place,moving" >&2; exit 2 ;;
esac
# The scenario's text names the foundation only when it is not the default one.
scenario="mp=$mp provider=$provider"
[ "$foundation" != shadowed ] && scenario+=" foundation=$foundation"
# The harness has stacks for 15 application processors.
if ! [[ "$cpus" =~ ^[0-9]+$ ]] || [ "$cpus" -lt 1 ] || [ "$cpus" -gt 16 ]; then
  echo "BootQemu.sh: --cpus takes a number from 1 to 16" >&2
  exit 2
fi
for byte in "$debug_config" "$halt_config"; do
  if [ -n "$byte" ] && ! [[ "$byte" =~ ^(0[xX])?[0-9a-fA-F]{1,2}$ ]]; then
    echo "BootQemu.sh: configuration bytes are one hexadecimal byte, like 0x0E" >&2
    exit 2
  fi
done
if ! [ -f "$flash" ] || [ $(( $(stat -c %s "$flash") % 65536 )) -ne 0 ] || [ "$(stat -c %s "$flash")" -eq 0 ]; then
  echo "BootQemu.sh: the flash image $flash is not a file of a multiple of 64 KiB" >&2
  exit 2
fi
hex() { local value=${1#0x}; value=${value#0X}; printf '0x%02x' "$((16#$value))"; }

if ! mkdir -p "$out" 2>/dev/null || ! [ -w "$out" ]; then
  echo "BootQemu.sh: cannot write the output folder $out" >&2
  exit 2
fi
platform_uart=$out/platform-uart.txt
fixed_uart=$out/fixed-uart.txt
report=$out/harness.txt
rm -f "$platform_uart" "$fixed_uart" "$report"

args=(-machine pc,hpet=off -m 128M -smp "$cpus" -nodefaults -display none -no-reboot
      -bios "$flash" -fw_cfg "name=opt/corvale/scenario,string=${scenario//,/,,}"
      -chardev "file,id=platformuart,path=$platform_uart" -serial chardev:platformuart
      -chardev "file,id=fixeduart,path=$fixed_uart" -device isa-serial,iobase=0xc00,irq=5,chardev=fixeduart
      -chardev "file,id=report,path=$report" -device isa-debugcon,iobase=0xe9,chardev=report
      -device isa-debug-exit,iobase=0xf4,iosize=1)
# A debug console with readback answers every read of its port with that byte; what is written is dropped.
if [ -n "$debug_config" ]; then
  args+=(-chardev null,id=debugconfig
         -device "isa-debugcon,iobase=0xc8b,readback=$(hex "$debug_config"),chardev=debugconfig")
fi
if [ -n "$halt_config" ]; then
  args+=(-chardev null,id=haltconfig
         -device "isa-debugcon,iobase=0xc8a,readback=$(hex "$halt_config"),chardev=haltconfig")
fi

[ -n "$pid_file" ] && args+=(-pidfile "$pid_file")
if [ -n "$gdb_port" ]; then
  echo "QEMU waits for a debugger at the reset vector: gdb -ex 'target remote 127.0.0.1:$gdb_port'" \
       "(the harness's symbols: image/Harness/CorvaleHarness.elf in the build folder)" >&2
  qemu-system-i386 "${args[@]}" -gdb "tcp:127.0.0.1:$gdb_port" -S
  status=$?
else
  timeout -k 5 "$limit" qemu-system-i386 "${args[@]}"
  status=$?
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
