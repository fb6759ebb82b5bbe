#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [normal|sanitize|tsan]
# The normal build (optimised Release) goes to build/, the sanitizer build
# (Debug, ASan + UBSan) to build-sanitize/, the ThreadSanitizer build
# (optimised, without the window: Qt is not built with it) to build-tsan/.
# Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-normal}"
case "$kind" in
  normal) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=Debug -DMORVIA_SANITIZE=ON -DMORVIA_BUILD_BENCH=OFF) ;;
  tsan) dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIA_TSAN=ON -DMORVIA_BUILD_BENCH=OFF -DMORVIA_BUILD_UI=OFF) ;;
  *) echo "usage: $0 [normal|sanitize|tsan]" >&2; exit 2 ;;
esac

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$dir/CMakeCache.txt" ] && generator=()
cmake -S . -B "$dir" "${generator[@]}" "${flags[@]}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
