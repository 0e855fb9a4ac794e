# shellcheck shell=bash
# The rules for the values of the boot's options, written once (bash, sourced): ./run checks its command
# line with them before it installs or builds anything, and Harness/BootQemu.sh, which is also run by
# hand, checks its own arguments with the same rules, so that both refuse a value with the same words.
#
# corvale_refusal OPTION VALUE: prints nothing and returns 0 when OPTION takes VALUE; otherwise prints what
# OPTION takes, ending with the value refused ("--cpus takes ... not "17""), and returns 1.
# corvale_number VALUE: VALUE, once corvale_refusal took it, as a plain decimal number (no leading zeros).
# Numbers follow the tools' rule (Tools/ToolNumbers/ToolNumber.h): decimal digits, a leading zero changing
# nothing ("010" is ten, never octal), no sign; bytes and addresses in 0x hexadecimal.

# shellcheck source=Harness/DebugFileOffset.sh
source "$(dirname "${BASH_SOURCE[0]}")/DebugFileOffset.sh"

corvale_number_from() {  # VALUE LOW HIGH: whether VALUE is a whole number from LOW to HIGH
  [[ "$1" =~ ^[0-9]{1,9}$ ]] && [ "$((10#$1))" -ge "$2" ] && [ "$((10#$1))" -le "$3" ]
}

corvale_number() { echo "$((10#$1))"; }

corvale_refusal() {
  local option=$1 value=$2
  case $option in
    --cpus)
      # The harness has stacks for 254 application processors, as many as QEMU starts without x2APIC.
      corvale_number_from "$value" 1 255 && return 0
      echo "--cpus takes a number of processors from 1 to 255, not \"$value\"" ;;
    --machine)
      case $value in pc|q35) return 0 ;; esac
      echo "--machine takes pc or q35, not \"$value\"" ;;
    --cpu-model)
      [[ "$value" =~ ^[A-Za-z0-9][A-Za-z0-9_.-]*$ ]] && return 0
      echo "--cpu-model takes the name of one of QEMU's processor models, like pentium3, not \"$value\"" ;;
    --debug-config|--halt-config)
      [ "$value" = none ] || [[ "$value" =~ ^0[xX][0-9a-fA-F]{1,2}$ ]] && return 0
      local like=0x0E
      [ "$option" = --halt-config ] && like=0x40
      echo "$option takes a byte in hexadecimal, 0x00 to 0xFF (like $like), or none, not \"$value\"" ;;
    --mp)
      case $value in early|late|never) return 0 ;; esac
      echo "--mp takes early, late or never, not \"$value\"" ;;
    --foundation)
      # Harness/ScenarioOptions.h reads the same words.
      [[ "$value" =~ ^((shadowed|in-place)(,moving)?|moving)(,no-shadow|,shadow-fails)?$|^(no-shadow|shadow-fails)$ ]] &&
        return 0
      echo "--foundation takes shadowed or in-place, then moving, then no-shadow or shadow-fails, each if" \
           "wanted, joined by commas (like in-place,moving,no-shadow), not \"$value\"" ;;
    --dispatch)
      case $value in before-memory|after-memory) return 0 ;; esac
      echo "--dispatch takes before-memory or after-memory, not \"$value\"" ;;
    --timeout)
      corvale_number_from "$value" 1 86400 && return 0
      echo "--timeout takes a whole number of seconds from 1 to 86400, not \"$value\"" ;;
    --gdb-port)
      corvale_number_from "$value" 1 65535 && return 0
      echo "--gdb-port takes a TCP port, 1 to 65535, not \"$value\"" ;;
    --gdb-stop)
      [[ "$value" =~ ^[A-Za-z_][A-Za-z0-9_:]*$ ]] && return 0
      echo "--gdb-stop takes the name of a function, like CorvaleEntryPoint, not \"$value\"" ;;
    --volume)
      local size
      if ! [ -f "$value" ] || ! [ -r "$value" ] || ! size=$(stat -c %s "$value" 2>/dev/null); then
        echo "--volume takes a firmware volume file (FfsBuild volume), not \"$value\", which cannot be read"
      elif [ "$size" -eq 0 ] || [ $((size % 8)) -ne 0 ] || [ "$size" -gt $((0x400000)) ]; then
        echo "--volume takes a firmware volume of 8 bytes to 4 MiB, a multiple of 8, not \"$value\" of $size bytes"
      else
        return 0
      fi ;;
    --peim-debug)
      local name=${value%%=*} file=${value#*=}
      if ! [[ "$value" == *=* ]] || ! [[ "$name" =~ ^[A-Za-z0-9_.-]{1,31}$ ]]; then
        echo "--peim-debug takes NAME=DEBUG_FILE, NAME a PEIM's user-interface name, not \"$value\""
      elif ! [ -f "$file" ] || ! [ -r "$file" ]; then
        echo "--peim-debug cannot read the debug file $file"
      elif ! corvale_debug_offset "$file" >/dev/null; then
        echo "--peim-debug needs $file.offset beside the debug file: the offset of its sections above the TE" \
             "image's RVAs (build/Tools/DebugFileOffset/DebugFileOffset $file TE $file.offset writes it)"
      else
        return 0
      fi ;;
    --volume-base)
      [[ "$value" =~ ^0[xX][0-9a-fA-F]{8}$ ]] && [ $((value % 8)) -eq 0 ] && return 0
      echo "--volume-base takes the volume's address in flash, 8 hexadecimal digits on an 8-byte boundary," \
           "like 0xFFFD0000, not \"$value\"" ;;
    *)
      echo "$option has no rule for its value" ;;
  esac
  return 1
}
