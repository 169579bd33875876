# Timing shared by the benchmark scripts (sourced; not a benchmark itself,
# so bench/run.sh, which runs bench/*.sh, leaves it out).
#
# measure <prepare> <command...>: "<wall ms> <cpu ms>", medians over RUNS
# runs of the command (standard output discarded), each after `prepare`
# (":" for nothing), following one warm-up run that leaves every file in
# the page cache. CPU time (user + system, children included) is the
# steadier figure on a busy machine; wall time is what a user waits.
measure() {
  local prepare=$1
  shift
  $prepare
  "$@" >/dev/null
  local walls=() cpus=() t real user sys
  local TIMEFORMAT='%R %U %S'
  for _ in $(seq "$RUNS"); do
    $prepare
    t=$({ time "$@" >/dev/null; } 2>&1)
    read -r real user sys <<<"$t"
    walls+=("$real")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
  done
  local median='{a[NR]=$1} END {printf "%.0f", a[int((NR+1)/2)] * 1000}'
  echo "$(printf '%s\n' "${walls[@]}" | sort -g | awk "$median")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -g | awk "$median")"
}
