#!/usr/bin/env bash
# CheckScripts.sh SOURCE WORK: shellcheck on every shell script of the project, its files as
# Tools/CopySources.sh copies them into WORK (the work tree without its build folders): each *.sh file and
# each file whose first line starts bash or sh. Fails on any finding of warning or error level; the
# .shellcheckrc at the top says which checks are off for every script and why, a script's own directives
# the rest.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: CheckScripts.sh SOURCE WORK" >&2; exit 2; }
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
"$source_dir/Tools/CopySources.sh" "$source_dir" "$work/tree"
cd "$work/tree"
scripts=()
while IFS= read -r -d '' file; do
  file=${file#./}
  case $file in
    *.sh) scripts+=("$file") ;;
    *) if head -n 1 "$file" | grep -aEq '^#!.*[/ ](ba)?sh( |$)'; then scripts+=("$file"); fi ;;
  esac
done < <(find . -type f -print0 | sort -z)
[ ${#scripts[@]} -gt 0 ] || { echo "no shell script found in $source_dir"; exit 1; }
echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p') on ${#scripts[@]} scripts: ${scripts[*]}"
shellcheck --severity=warning --external-sources --source-path=SCRIPTDIR "${scripts[@]}"
echo "no finding of warning or error level"
