#!/usr/bin/env bash
# Runs a fuzz target under libFuzzer (clang, ASan + UBSan).
#
#   scripts/fuzz.sh TARGET MINUTES [JOBS]     a campaign: TARGET is unit, x86 or used_units
#   scripts/fuzz.sh --smoke SECONDS [JOBS]    every target for SECONDS; fails on the first fault
#
# The build goes to build-fuzz/, a campaign's work to build-fuzz/work/TARGET/: corpus/
# (the corpus the runs grow; a later campaign goes on from it), artifacts/ (crash-*,
# timeout-*, oom-* inputs) and fuzz.log. A smoke run works in build-fuzz/smoke/TARGET/,
# from the starting inputs alone: the generated ones, the regression inputs and the
# real units of ../shared/corpus and ../shared/corpus-6-7 (or $MORVIA_CORPUS and
# $MORVIA_CORPUS67) when present. JOBS defaults to 6.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { echo "usage: $0 TARGET MINUTES [JOBS] | $0 --smoke SECONDS [JOBS]" >&2; exit 2; }
[ $# -ge 2 ] || usage

# The build's output is kept in build-fuzz/build.log and shown when it fails.
build_fuzz() {
  mkdir -p build-fuzz
  if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIA_FUZZ=ON \
      -DMORVIA_BUILD_TESTS=OFF -DMORVIA_BUILD_BENCH=OFF -DMORVIA_BUILD_UI=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      >build-fuzz/configure.log 2>&1 || { echo "fuzz: configuring build-fuzz failed:" >&2; tail -40 build-fuzz/configure.log >&2; exit 1; }
  fi
  cmake --build build-fuzz --parallel "${MORVIA_BUILD_JOBS:-6}" >build-fuzz/build.log 2>&1 ||
    { echo "fuzz: building the fuzz targets failed:" >&2; grep -E -A5 'error' build-fuzz/build.log | head -40 >&2; exit 1; }
}

corpus_dir="${MORVIA_CORPUS:-$root/../shared/corpus}"
corpus67_dir="${MORVIA_CORPUS67:-$root/../shared/corpus-6-7}"

# The limits of a fault: a second per 300 KB input is the bound of a sound
# listing (the target lists three times, under ASan: 10 s); an allocation of
# a few hundred MB; an RSS of 2 GB with the sanitizers' own overhead.
common_flags() {
  local target=$1
  local max_len=65536
  [ "$target" = x86 ] && max_len=16384
  echo -timeout=10 -malloc_limit_mb=400 -rss_limit_mb=2048 -max_len=$max_len \
    -dict="$root/fuzz/dict/$target.dict" -print_final_stats=1
}

# The real units serve as starting inputs as they are for unit and x86; for used_units,
# morvia-fuzz-inputs frames small real units with the real units they use.
start_dirs() {
  local target=$1
  echo "$root/build-fuzz/fuzz/starts/$target" "$root/fuzz/regressions/$target"
  local dir name
  for dir in "$corpus_dir" "$corpus67_dir"; do
    [ -d "$dir" ] || continue
    if [ "$target" = used_units ]; then
      name=$(basename "$dir")
      local framed="$root/build-fuzz/fuzz/corpus-starts/used_units-$name"
      [ -d "$framed" ] || "$root/build-fuzz/fuzz/morvia-fuzz-inputs" used-units "$dir" "$framed" >&2
      echo "$framed"
    else
      echo "$dir"
    fi
  done
}

# Prints the reproducers of a run and how to make them regression inputs.
report_artifacts() {
  local target=$1 dir=$2 found=0
  for f in "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-* "$dir"/slow-unit-*; do
    [ -e "$f" ] || continue
    case "$(basename "$f")" in slow-unit-*) continue ;; esac
    found=1
    echo "fuzz_$target: fault input $f ($(stat -c %s "$f") bytes):"
    od -A x -t x1z -v "$f" | head -40
    echo "  reproduce: build-fuzz/fuzz/fuzz_$target $f"
    echo "  minimise:  build-fuzz/fuzz/fuzz_$target -minimize_crash=1 -runs=100000 -exact_artifact_path=fuzz/regressions/$target/NAME $f"
  done
  return $found
}

run_target() {
  local target=$1 seconds=$2 jobs=$3 keep_going=$4 work=$5
  mkdir -p "$work/corpus" "$work/artifacts"
  local extra=()
  [ "$keep_going" = 1 ] && extra=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  # The current folder is searched for used units: run where there are none.
  local status=0
  (cd "$work" && "$root/build-fuzz/fuzz/fuzz_$target" -fork="$jobs" -max_total_time="$seconds" \
      $(common_flags "$target") "${extra[@]}" -artifact_prefix="$work/artifacts/" \
      "$work/corpus" $(start_dirs "$target")) >"$work/fuzz.log" 2>&1 || status=$?
  grep -E '^#[0-9]+: cov:|INFO: fuzzed for|stat::' "$work/fuzz.log" | tail -4 || true
  if [ $status -ne 0 ] || ! report_artifacts "$target" "$work/artifacts"; then
    echo "fuzz_$target: FAULT (exit status $status); the log is $work/fuzz.log:"
    grep -E -A30 'ERROR: |runtime error|morvia fuzz fault|==ERROR|SUMMARY' "$work/fuzz.log" | head -80 || tail -40 "$work/fuzz.log"
    return 1
  fi
  return 0
}

if [ "$1" = --smoke ]; then
  seconds=$2
  jobs=${3:-6}
  build_fuzz
  failed=0
  for t in unit x86 used_units; do
    echo "fuzz smoke run: fuzz_$t for ${seconds} s on $jobs jobs"
    # A smoke run begins with the starting inputs, not from a campaign's corpus.
    rm -rf "$root/build-fuzz/smoke/$t"
    run_target "$t" "$seconds" "$jobs" 0 "$root/build-fuzz/smoke/$t" || failed=1
  done
  exit $failed
fi

target=$1
minutes=$2
jobs=${3:-6}
case "$target" in unit | x86 | used_units) ;; *) usage ;; esac
build_fuzz
echo "fuzz campaign: fuzz_$target for $minutes min on $jobs jobs; work in build-fuzz/work/$target"
run_target "$target" $((minutes * 60)) "$jobs" 1 "$root/build-fuzz/work/$target"
