#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cc) with clang, ASan and
# UBSan in build-fuzz, then runs each for FUZZ_SECONDS (default 60). With
# FUZZ_RUNS set, each runs that many inputs from a fixed seed instead
# (FUZZ_SECONDS still caps it), so a fresh checkout explores the same inputs
# every time.
# Seeds: the folders listed in fuzz/<name>.seeds; dictionary: fuzz/<name>.dict.
# A crash leaves its input in build-fuzz/artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_RUNS=${FUZZ_RUNS:-}

# libstdc++'s std::expected needs clang 17 or newer. Warning options that
# only GCC knows are let through.
cxx=""
for candidate in ${FUZZ_CXX:-} clang++-19 clang++; do
  if command -v "$candidate" >/dev/null &&
     [[ $("$candidate" -dumpversion | cut -d. -f1) -ge 17 ]]; then
    cxx=$candidate
    break
  fi
done
if [[ -z "$cxx" ]]; then
  echo "fuzz: no clang 17 or newer found (scripts/setup.sh installs clang-19)" >&2
  exit 1
fi

names=()
for source in fuzz/*_fuzz.cc; do
  name=$(basename "$source" _fuzz.cc)
  names+=("$name")
done

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$cxx" -DTW_SANITIZE=address,undefined \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -Wno-unknown-warning-option" \
  -DTIDEWELL_FUZZ=ON -DTIDEWELL_TESTS=OFF -DTIDEWELL_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target "${names[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
# run_target <name>: one target's run; its log is build-fuzz/fuzz_<name>.log.
run_target() {
  local name=$1
  local corpus=build-fuzz/corpus/$name
  # A fixed-seed run starts from the seeds alone, as on a fresh checkout.
  if [[ -n "$FUZZ_RUNS" ]]; then
    corpus=build-fuzz/corpus-fixed/$name
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus"
  local args=(-max_total_time="$FUZZ_SECONDS" -max_len=16384 -timeout=10
        -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="build-fuzz/artifacts/$name-")
  [[ -n "$FUZZ_RUNS" ]] && args+=(-runs="$FUZZ_RUNS" -seed=1)
  [[ -f fuzz/$name.dict ]] && args+=(-dict="fuzz/$name.dict")
  local seeds=()
  if [[ -f fuzz/$name.seeds ]]; then
    while read -r folder; do
      [[ -n "$folder" ]] && seeds+=("$folder")
    done <"fuzz/$name.seeds"
  fi
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/bin/fuzz_$name" "${args[@]}" "$corpus" "${seeds[@]}" \
    >"build-fuzz/fuzz_$name.log" 2>&1
}

# Each target is one process on one core: FUZZ_JOBS of them at a time
# (default: the number of cores). A target's inputs and seed do not depend
# on what runs beside it.
FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)}
declare -A pids=()
status=0
report() {
  local name=$1 result=$2
  if ((result != 0)); then
    status=1
    echo "fuzz_$name failed; see build-fuzz/fuzz_$name.log and build-fuzz/artifacts/" >&2
    tail -40 "build-fuzz/fuzz_$name.log" >&2
  fi
  echo "== fuzz_$name for ${FUZZ_RUNS:+$FUZZ_RUNS runs, at most }${FUZZ_SECONDS}s: $( ((result == 0)) && echo passed || echo FAILED)"
  grep -E "^(Done|stat::number_of_executed_units)" "build-fuzz/fuzz_$name.log" || true
}
# Waits for one running target and reports it.
reap() {
  local done_pid result=0 name
  wait -n -p done_pid "${!pids[@]}" || result=$?
  name=${pids[$done_pid]}
  unset "pids[$done_pid]"
  report "$name" "$result"
}
for name in "${names[@]}"; do
  while ((${#pids[@]} >= FUZZ_JOBS)); do reap; done
  run_target "$name" &
  pids[$!]=$name
done
while ((${#pids[@]} > 0)); do reap; done
exit $status
