#!/usr/bin/env bash
# `make test`: every check, in two lanes that run side by side on a small
# machine, and each stage's wall time at the end.
#
#   lane A: Release build and suite, ASan+UBSan build and suite, TSan
#   lane B: clang-tidy, Windows build and suite under Wine, fuzz targets
#
# The style gate (clang-format) runs first, alone, so a style failure shows
# in the first minute; clang-tidy opens lane B. Lane B's Wine stage runs the
# Linux build's end-to-end tests against the .exe files, so it waits for
# lane A's Release build. Each stage's output goes to build-ci/<stage>.log
# and is printed whole when the stage fails. A failed stage ends its lane;
# the other lane runs on, so one run reports every failing stage.
set -uo pipefail
cd "$(dirname "$0")/.."
# Compiler outputs cached for one clone serve another in another folder:
# ccache hashes paths below this one as relative paths.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
MAKE=${MAKE:-make}
logs=build-ci
rm -rf "$logs"
mkdir -p "$logs"
times=$logs/times
: >"$times"
start_all=$(date +%s)

# stage <name> <command...>: runs it with its output in the stage's log.
stage() {
  local name=$1 start status
  shift
  start=$(date +%s)
  echo "ci: $name started ($(date -u +%H:%M:%S))"
  "$@" >"$logs/$name.log" 2>&1
  status=$?
  local took=$(($(date +%s) - start))
  if ((status == 0)); then
    echo "ci: $name passed in ${took}s"
    echo "$name $took passed" >>"$times"
  else
    echo "ci: $name FAILED in ${took}s (status $status); its log:"
    cat "$logs/$name.log"
    echo "ci: end of the log of $name"
    echo "$name $took FAILED" >>"$times"
  fi
  return $status
}

# Marks for what one lane waits on in the other.
mark() { touch "$logs/$1.$2"; }
wait_for() {
  while [[ ! -e $logs/$1.ok && ! -e $logs/$1.failed ]]; do sleep 5; done
  [[ -e $logs/$1.ok ]]
}

lane_a() {
  if stage release-build "$MAKE" build-all; then
    mark release-build ok
  else
    mark release-build failed
    return 1
  fi
  stage release-tests "$MAKE" unit-test-only || return 1
  stage asan-build "$MAKE" asan-build || return 1
  stage asan-tests "$MAKE" asan-test-only || return 1
  stage tsan "$MAKE" tsan-test || return 1
}

lane_b() {
  local status=0
  stage tidy "$MAKE" tidy || status=1
  if stage windows-build "$MAKE" windows windows-unit-build; then
    if wait_for release-build; then
      stage windows-tests "$MAKE" windows-test-only || status=1
    else
      echo "ci: windows-tests not run: the Release build failed"
      status=1
    fi
  else
    status=1
  fi
  stage fuzz "$MAKE" fuzz FUZZ_SECONDS=60 FUZZ_RUNS=1000000 || status=1
  return $status
}

# Package installs (apt holds one lock) come before the lanes.
stage setup "$MAKE" setup setup-windows || exit 1
stage format ./scripts/lint.sh || exit 1

lane_a >"$logs/lane-a.out" 2>&1 &
a=$!
lane_b >"$logs/lane-b.out" 2>&1 &
b=$!
# Each lane's stage lines as they come.
tail -q -n +1 -f "$logs/lane-a.out" "$logs/lane-b.out" &
tailer=$!
status=0
wait "$a" || status=1
wait "$b" || status=1
sleep 1
kill "$tailer" 2>/dev/null
wait "$tailer" 2>/dev/null

echo
echo "ci: wall time of each stage (seconds)"
awk '{ printf "  %-16s %6d  %s\n", $1, $2, $3 }' "$times"
echo "ci: all stages: $(($(date +%s) - start_all))s, $( ((status == 0)) && echo passed || echo FAILED)"
exit $status
