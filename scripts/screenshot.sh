#!/usr/bin/env bash
# Starts the window under a virtual X server with UNIT shown and saves a
# picture of it. Usage: scripts/screenshot.sh UNIT.dcu OUT.png [-I DIR]... [--find TEXT] [--show PAGE]
# (--find scrolls the Source view to the first TEXT, e.g. --find ASM for a
# routine body; --show keys, listing, options, pascal or refs: see
# morvia-gui --help). The settings of this run go to a scratch folder, not to yours.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 UNIT.dcu OUT.png [-I DIR]... [--find TEXT] [--show PAGE]" >&2
  exit 2
fi
unit=$1
out=$2
shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"
gui="${MORVIA_GUI:-$root/build/morvia-gui}"
if [ ! -x "$gui" ]; then
  echo "screenshot: $gui not built (scripts/build.sh)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
XDG_CONFIG_HOME="$scratch" QT_QPA_PLATFORM=xcb \
  timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$gui" "$@" --screenshot "$out" "$unit"
echo "screenshot: $out"
