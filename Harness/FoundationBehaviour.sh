# What ./run --foundation and BootQemu.sh --foundation take: PEI Foundation behaviours joined by commas,
# each at most once, shadowed or in-place, moving, no-shadow (Harness/ScenarioOptions.h reads the same).
CORVALE_FOUNDATION_WORDS="shadowed or in-place, with moving and no-shadow, joined by commas (e.g. in-place,moving)"
corvale_foundation_valid() {
  local value=$1 item seen=,
  [[ "$value" =~ ^[a-z-]+(,[a-z-]+)*$ ]] || return 1
  IFS=, read -ra items <<<"$value"
  for item in "${items[@]}"; do
    case "$item" in shadowed|in-place|moving|no-shadow) ;; *) return 1 ;; esac
    [[ "$seen" == *",$item,"* ]] && return 1
    seen+="$item,"
  done
  ! [[ "$seen" == *,shadowed,* && "$seen" == *,in-place,* ]]
}
