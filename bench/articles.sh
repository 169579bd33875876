#!/usr/bin/env bash
# `gazette articles` on a store of 10,000 unread articles in 100 feeds
# (2-4 KB HTML bodies, non-ASCII titles) against the floor of reading every
# one of those files (cat to /dev/null), in the same run; then
# `gazette read 1 --archive=false` on that store. Each figure is the median
# of RUNS whole-process timings after one warm-up. Target: ratio <= 2.0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-11}
FEEDS=${FEEDS:-100}
PER_FEED=${PER_FEED:-100}
gazette="$BUILD/bin/gazette"
[[ -x "$gazette" ]] || { echo "missing $gazette (build first)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
data="$HOME/.local/share/tidewell"
mkdir -p "$data"
python3 "$here/make_articles.py" "$data" "$FEEDS" "$PER_FEED"
find "$data/content" -name '*.md' -print0 >"$work/files"
count=$(tr -cd '\0' <"$work/files" | wc -c)
bytes=$(xargs -0 cat <"$work/files" | wc -c)

# "<wall ms> <cpu ms>": medians over RUNS runs of "$@" (output discarded),
# after one warm-up run that leaves every file in the page cache. CPU time
# (user + system, children included) is the steadier figure on a busy
# machine; wall time is what a user waits.
measure() {
  "$@" >/dev/null
  local walls=() cpus=() t
  local TIMEFORMAT='%R %U %S'
  for _ in $(seq "$RUNS"); do
    t=$({ time "$@" >/dev/null; } 2>&1)
    read -r real user sys <<<"$t"
    walls+=("$real")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
  done
  local median='{a[NR]=$1} END {printf "%.0f", a[int((NR+1)/2)] * 1000}'
  echo "$(printf '%s\n' "${walls[@]}" | sort -g | awk "$median")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -g | awk "$median")"
}
cat_all() { xargs -0 cat <"$work/files"; }

listed=$("$gazette" articles | grep -c '^\[' || true)
[[ "$listed" == "$count" ]] || { echo "articles listed $listed of $count" >&2; exit 1; }

read -r floor_wall floor_cpu <<<"$(measure cat_all)"
read -r list_wall list_cpu <<<"$(measure "$gazette" articles)"
read -r read_wall read_cpu <<<"$(measure "$gazette" read 1 --archive=false)"
ratio() { awk -v a="$1" -v f="$2" 'BEGIN {printf "%.2f", a / (f > 0 ? f : 1)}'; }

echo "store: $count articles in $FEEDS feeds, $((bytes / 1024)) KiB; medians of $RUNS runs"
printf '%-34s %8s %8s\n' "" "wall ms" "cpu ms"
printf '%-34s %8s %8s\n' "cat of all files (floor)" "$floor_wall" "$floor_cpu"
printf '%-34s %8s %8s\n' "gazette articles" "$list_wall" "$list_cpu"
printf '%-34s %8s %8s\n' "gazette read 1 --archive=false" "$read_wall" "$read_cpu"
echo "ratio articles/floor: $(ratio "$list_wall" "$floor_wall")x wall," \
  "$(ratio "$list_cpu" "$floor_cpu")x cpu (target <= 2.0x)"
