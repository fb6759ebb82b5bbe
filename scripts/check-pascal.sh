#!/usr/bin/env bash
# Writes the Pascal form of every unit of the folders given (morvia --pascal)
# and compiles each with the Free Pascal compiler in Delphi mode, with the
# generated units of all the folders on the unit path and the compiler's own
# System (the generated System and SysInit are left out). Prints how many
# compile and, for each that does not, its first error.
#
#   scripts/check-pascal.sh [-k WORKDIR] LIBDIR...
#
# -k keeps the generated sources and the compiler's messages in WORKDIR
# (default: a temporary folder, removed at the end). MORVIA names the tool
# (default: build/morvia). The status is 0 when every unit compiles, 1 when
# any does not, 2 when the check cannot run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
morvia=${MORVIA:-$root/build/morvia}
work=""
keep=0
if [ "${1:-}" = -k ]; then
  work=$2
  keep=1
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [-k WORKDIR] LIBDIR..." >&2; exit 2; }
command -v fpc >/dev/null || { echo "check-pascal: fpc is not installed (Debian package fp-compiler)" >&2; exit 2; }
[ -x "$morvia" ] || { echo "check-pascal: $morvia is not built" >&2; exit 2; }
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
rm -rf "$work/src" "$work/ppu" "$work/log" "$work/rtl"
mkdir -p "$work/src" "$work/ppu" "$work/log" "$work/rtl"

# Only the compiler's System and the unit Delphi mode loads with it: its other
# runtime units (Classes, SysUtils, ...) would stand in for the generated ones.
rtl=$(find /usr/lib /usr/local/lib -path "*/fpc/$(fpc -iV)/units/$(fpc -iTP)-$(fpc -iTO)/rtl" -type d 2>/dev/null | head -1)
[ -n "$rtl" ] || { echo "check-pascal: the compiler's runtime units are not found" >&2; exit 2; }
for u in system objpas; do
  ln -s "$rtl/$u.ppu" "$rtl/$u.o" "$work/rtl/"
done

includes=()
for dir in "$@"; do includes+=(-I "$dir"); done
k=0
for dir in "$@"; do
  k=$((k + 1))
  "$morvia" --pascal -r "${includes[@]}" -o "$work/src/$k" "$dir" >/dev/null 2>"$work/log/morvia-$k.txt" || true
done
find "$work/src" \( -iname system.pas -o -iname sysinit.pas \) -delete
# The compiler looks for a unit's file by the unit's name in lower case.
find "$work/src" -name '*.pas' | while IFS= read -r f; do
  lower="$(dirname "$f")/$(basename "$f" | tr '[:upper:]' '[:lower:]')"
  [ "$f" = "$lower" ] || mv -n "$f" "$lower"
done
# The compiler loads its Variants unit for published Variant properties; its
# own needs its own SysUtils, so an empty one stands in unless the folders
# have theirs.
if [ -z "$(find "$work/src" -iname variants.pas | head -1)" ]; then
  printf 'unit Variants;\ninterface\nimplementation\nend.\n' >"$work/rtl/variants.pas"
fi

unitpath=(-Fu"$work/rtl")
while IFS= read -r d; do unitpath+=(-Fu"$d"); done < <(find "$work/src" -name '*.pas' -printf '%h\n' | sort -u)

total=0
passed=0
failures=()
while IFS= read -r pas; do
  total=$((total + 1))
  name=$(basename "$pas" .pas)
  log="$work/log/$name.txt"
  if (cd "$work/ppu" && fpc -n -Mdelphi -vew -Sew- "${unitpath[@]}" -FU"$work/ppu" "$pas") >"$log" 2>&1; then
    passed=$((passed + 1))
  else
    first=$(grep -m1 -E '(Error|Fatal): ' "$log" || tail -1 "$log")
    failures+=("${pas#"$work/src/"}: $first")
  fi
done < <(find "$work/src" -name '*.pas' | sort)

for f in "${failures[@]}"; do echo "$f"; done
echo "check-pascal: $passed of $total units compile with fpc -Mdelphi"
# The units whose used units, and theirs, are all among the folders' units.
complete=$(python3 - "$work/src" "$work/log" <<'PY'
import os, re, sys
src, log = sys.argv[1], sys.argv[2]
uses, ok = {}, {}
for d, _, files in os.walk(src):
    for f in files:
        if not f.endswith('.pas'):
            continue
        name = f[:-4].lower()
        text = open(os.path.join(d, f), encoding='utf-8', errors='replace').read()
        uses[name] = [u.strip().lower() for m in re.finditer(r'^uses\n(.*?);', text, re.S | re.M)
                      for u in m.group(1).replace('\n', ' ').split(',')]
        ok[name] = not re.search(r'(Error|Fatal): ', open(os.path.join(log, f[:-4] + '.txt'), errors='replace').read())
known = set(uses) | {'system', 'sysinit', 'variants'}
memo = {}
def whole(u, seen=()):
    if u in memo: return memo[u]
    if u not in uses: return u in known
    if u in seen: return True
    memo[u] = all(whole(v, seen + (u,)) for v in uses[u])
    return memo[u]
units = [u for u in uses if whole(u)]
print(len(units), sum(ok[u] for u in units))
PY
)
read -r whole whole_ok <<<"$complete"
echo "check-pascal: $whole_ok of the $whole units whose used units are all in the folders compile"
[ "$keep" = 1 ] && echo "check-pascal: sources and messages in $work"
[ "$passed" = "$total" ]
