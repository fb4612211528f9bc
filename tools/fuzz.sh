#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in their own build folder and
# runs each for a set time (argument 1, or FUZZ_SECONDS, default 60), at most
# FUZZ_PARALLEL (default 4) at once. Fails when any target finds something: the
# input is copied into fuzz/regressions/<target>/, where the unit tests replay it.
# FUZZ_TARGETS (names separated by blanks) picks targets; a run's new corpus
# entries stay in the build folder, the seeds in fuzz/corpus are not changed; the
# seeds the build makes with the current generator (fuzz/seeds/) are given too.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CORVANE_BUILD:-$root/build}/fuzz
seconds=${1:-${FUZZ_SECONDS:-60}}
parallel=${FUZZ_PARALLEL:-4}

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target fuzzers

# The targets' scratch folders (fuzz/fuzz_files.h) go below one folder of this run,
# in /dev/shm when it can be written, removed however the run ends: a target that
# crashes, runs out of time or memory ends without removing its own.
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$shm/corvane-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

# One target: fuzz it, report its executions, keep what it found.
run_target() {
  local name=$1 executable=$2 work=$build/runs/$1
  rm -rf "$work/findings"
  mkdir -p "$work/corpus" "$work/findings" "$scratch/$name"
  local extra=("$root/fuzz/corpus/$name")
  [[ -d $root/fuzz/regressions/$name ]] && extra+=("$root/fuzz/regressions/$name")
  [[ -d $build/fuzz/seeds/$name ]] && extra+=("$build/fuzz/seeds/$name")
  local dictionary=()
  [[ -f $root/fuzz/dictionaries/$name.dict ]] && dictionary=(-dict="$root/fuzz/dictionaries/$name.dict")
  local status=0
  CORVANE_FUZZ_SCRATCH=$scratch/$name "$executable" "${dictionary[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "${extra[@]}" >"$work/log" 2>&1 || status=$?
  rm -rf "${scratch:?}/$name"
  local runs
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$work/log" | tail -n 1 | grep -oE '[0-9]+$' || echo "?")
  local found=("$work"/findings/*)
  if [[ $status -ne 0 || -e ${found[0]} ]]; then
    mkdir -p "$root/fuzz/regressions/$name"
    for file in "${found[@]}"; do
      [[ -e $file ]] && cp "$file" "$root/fuzz/regressions/$name/"
    done
    echo "fuzz: $name: FOUND something after $runs runs (status $status; log $work/log," \
      "inputs kept in fuzz/regressions/$name)"
    return 1
  fi
  echo "fuzz: $name: $runs runs in ${seconds}s, nothing found"
}

declare -A executables=()
names=()
while read -r name executable; do
  executables[$name]=$executable
  names+=("$name")
done <"$build/fuzz-targets.txt"
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a names <<<"$FUZZ_TARGETS"
fi

failed=0 running=0
for name in "${names[@]}"; do
  if [[ -z ${executables[$name]:-} ]]; then
    echo "fuzz: no target $name (fuzz/CMakeLists.txt lists them)" >&2
    exit 2
  fi
  if [[ $running -ge $parallel ]]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" "${executables[$name]}" &
  running=$((running + 1))
done
while [[ $running -gt 0 ]]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [[ $failed -ne 0 ]]; then
  echo "fuzz: findings (see above)"
  exit 1
fi
echo "fuzz: ${#names[@]} targets, nothing found"
