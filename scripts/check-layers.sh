#!/usr/bin/env bash
# Checks the direction of the folder layers: a file under src/ may include
# only headers of its own folder or of folders below it. The order, lowest
# first, is the README's layout table.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(output loader code records types listing settings cli ui)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
status=0
while IFS= read -r file; do
  folder=$(echo "$file" | cut -d/ -f2)
  own=$(rank "$folder")
  if [ "$own" -lt 0 ]; then
    echo "check-layers: $file: folder '$folder' is not in the layer order" >&2
    status=1
    continue
  fi
  while IFS= read -r inc; do
    target=${inc%%/*}
    r=$(rank "$target")
    [ "$r" -lt 0 ] && continue  # not a project folder
    if [ "$r" -gt "$own" ]; then
      echo "check-layers: $file includes $inc: '$folder' may not include the higher layer '$target'" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ "$status" -eq 0 ] && echo "check-layers: every include goes down the layers (${layers[*]})"
exit "$status"
