#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: quiet and quick
# when everything is present. Run as root (or with sudo available).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev      # unit tests
  libbenchmark-dev               # benchmarks
  libzydis-dev libcapstone-dev   # reference disassemblers for the decoder tests and benchmark
  clang libclang-rt-14-dev       # libFuzzer targets with ASan and UBSan
  qt6-base-dev                   # the window (morvia-gui) and its QtTest tests
  nlohmann-json3-dev             # the JSON export
  xvfb xauth x11-apps imagemagick  # screenshots of the window (scripts/screenshot.sh)
  binutils                       # objdump, the benchmark's reference
  fp-compiler                    # the Free Pascal compiler that checks the Pascal form (scripts/check-pascal.sh)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
