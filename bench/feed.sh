#!/usr/bin/env bash
# The feed parser against sfeed on the same generated files, in one run:
# a 20 MB RSS 2.0 feed of 10,000 items with rich HTML content, and a 20 MB
# Atom feed. Each side is timed as a whole process (map or read the file,
# parse) in CPU time, user plus system, which a busy shared machine
# disturbs far less than wall time; the figure is the median of RUNS.
# Targets: parse time at most 1.0x sfeed's, peak memory (whole process,
# from getrusage) at most 2x the file. Verdicts are printed; the run
# fails only when a side cannot run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-7}
MEGABYTES=${MEGABYTES:-20}
driver="$BUILD/bin/feed_bench"
[[ -x "$driver" ]] || { echo "missing $driver (build first)" >&2; exit 1; }

if ! command -v sfeed >/dev/null; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "installing sfeed"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sfeed >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends sfeed >/dev/null; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU milliseconds (user + system) of one command, its output discarded.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' line
  line=$( { time "$@" >/dev/null; } 2>&1 )
  awk -v l="$line" 'BEGIN { split(l, a, " "); printf "%d\n", (a[1] + a[2]) * 1000 }'
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for kind in rss atom; do
  file="$work/bench.$kind.xml"
  "$driver" gen "$kind" "$file" "$MEGABYTES" 2>/dev/null
  size=$(stat -c %s "$file")
  # Warm the page cache and check both read the whole feed.
  ours_items=$("$driver" parse "$file" | awk '{print $2}')
  sfeed_items=$(sfeed <"$file" | wc -l)
  : >"$work/ours" ; : >"$work/theirs"; : >"$work/peak"
  for _ in $(seq "$RUNS"); do
    cpu_ms "$driver" parse "$file" >>"$work/ours"
    "$driver" parse "$file" | awk '{print $6}' >>"$work/peak"
    cpu_ms sh -c 'exec sfeed <"$1"' sh "$file" >>"$work/theirs"
  done
  ours=$(median <"$work/ours")
  theirs=$(median <"$work/theirs")
  peak_kb=$(sort -n "$work/peak" | tail -1)
  awk -v kind="$kind" -v size="$size" -v ours="$ours" -v theirs="$theirs" \
      -v peak="$peak_kb" -v items="$ours_items" -v sitems="$sfeed_items" 'BEGIN {
    time_ratio = ours / theirs
    mem_ratio = peak * 1024 / size
    printf "%s: %.1f MB, %d items (sfeed %d)\n", kind, size / 1048576, items, sitems
    printf "  parse %d ms, sfeed %d ms (CPU): time ratio %.2f (target <= 1.00) %s\n",
      ours, theirs, time_ratio, time_ratio <= 1.0 ? "ok" : "OVER"
    printf "  peak memory %.1f MB: memory ratio %.2f (target <= 2.00) %s\n",
      peak / 1024, mem_ratio, mem_ratio <= 2.0 ? "ok" : "OVER"
  }'
done
