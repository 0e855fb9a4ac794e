#!/usr/bin/env bash
# VolumeFlash.sh VOLUME HARNESS_IMAGE FLASH: lays out a flash image for BootQemu.sh from an integrator's
# firmware volume and the harness's flash image (CorvaleHarness.bin): the harness at the top, where its
# reset vector and start-up code must lie, the volume right below it, and erased flash (0xFF) below that
# up to the next 64 KiB (QEMU takes flash in 64 KiB steps). Prints the address at which the volume then
# lies, 4 GiB less the harness's size less the volume's size: the address to give
# "FfsBuild volume --base" for a volume that runs in place. Exits 2 when a file cannot be read or written.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: VolumeFlash.sh VOLUME HARNESS_IMAGE FLASH" >&2
  exit 2
fi
volume=$1 harness=$2 flash=$3
if ! volume_size=$(stat -c %s "$volume" 2>/dev/null) || ! [ -r "$volume" ] ||
   ! harness_size=$(stat -c %s "$harness" 2>/dev/null) || ! [ -r "$harness" ]; then
  echo "VolumeFlash.sh: cannot read $volume or $harness" >&2
  exit 2
fi
step=0x10000
flash_size=$(( (volume_size + harness_size + step - 1) / step * step ))
pad=$((flash_size - volume_size - harness_size))
if ! { head -c "$pad" /dev/zero | tr '\0' '\377'; cat "$volume" "$harness"; } >"$flash" 2>/dev/null; then
  echo "VolumeFlash.sh: cannot write $flash" >&2
  exit 2
fi
printf '0x%08X\n' $(( 0x100000000 - harness_size - volume_size ))
