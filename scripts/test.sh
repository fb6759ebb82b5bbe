#!/usr/bin/env bash
# Sets up, builds and runs every test three times: in the normal build, in the
# AddressSanitizer + UndefinedBehaviorSanitizer build and in the
# ThreadSanitizer build (batch listing runs on several threads), then a
# fuzzing smoke run of every libFuzzer target. Any sanitizer report or
# fuzzing fault fails the run. MORVIA_FUZZ_SECONDS (default 60) is the smoke run per target;
# MORVIA_FUZZ_JOBS (default: the cores, at most 8) its parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

scripts/build.sh normal
(cd build && ctest --output-on-failure --parallel "$(nproc)")

scripts/build.sh sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-sanitize && ctest --output-on-failure --parallel "$(nproc)")

unset ASAN_OPTIONS UBSAN_OPTIONS
scripts/build.sh tsan
# Without address randomisation where the machine allows it: ThreadSanitizer
# refuses to start on kernels that randomise more address bits than it expects.
norandom=()
setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" "${norandom[@]}" ctest --output-on-failure --parallel "$(nproc)")

jobs="${MORVIA_FUZZ_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
scripts/fuzz.sh --smoke "${MORVIA_FUZZ_SECONDS:-60}" "$jobs"

echo "All tests passed (normal, ASan + UBSan and ThreadSanitizer builds, fuzzing smoke run)."
