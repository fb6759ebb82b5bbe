#!/usr/bin/env bash
# Sets up, builds and runs every test twice: in the normal build and in the
# AddressSanitizer + UndefinedBehaviorSanitizer build. Any sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

scripts/build.sh normal
(cd build && ctest --output-on-failure --parallel "$(nproc)")

scripts/build.sh sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-sanitize && ctest --output-on-failure --parallel "$(nproc)")

echo "All tests passed (normal and sanitizer builds)."
