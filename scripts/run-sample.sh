#!/usr/bin/env bash
# Sets up, builds, generates the sample unit and lists it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh normal >/dev/null
mkdir -p build/sample
build/morvia-make-sample build/sample/Sample.dcu
build/morvia "$@" build/sample/Sample.dcu
