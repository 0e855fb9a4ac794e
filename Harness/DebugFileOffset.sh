# shellcheck shell=bash
# Bash, sourced: reads the offset of a debug file's sections above its TE image's RVAs, which the build
# writes beside the debug file as DEBUG_FILE.offset (one 0x hexadecimal number, either case of digits).
# corvale_debug_offset DEBUG_FILE prints it, or fails when the file is missing or holds anything else.
corvale_debug_offset() {
  local offset
  offset=$(cat "$1.offset" 2>/dev/null) && [[ "$offset" =~ ^0x[0-9a-fA-F]+$ ]] && printf '%s\n' "$offset"
}
