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

# Median wall time in milliseconds of RUNS runs of "$@" (output discarded).
median_ms() {
  "$@" >/dev/null  # warm-up: the page cache holds every file
  local times=()
  for _ in $(seq "$RUNS"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}
cat_all() { xargs -0 cat <"$work/files"; }

listed=$("$gazette" articles | grep -c '^\[' || true)
[[ "$listed" == "$count" ]] || { echo "articles listed $listed of $count" >&2; exit 1; }

floor=$(median_ms cat_all)
articles=$(median_ms "$gazette" articles)
read_one=$(median_ms "$gazette" read 1 --archive=false)
ratio=$(awk -v a="$articles" -v f="$floor" 'BEGIN {printf "%.2f", a / f}')

echo "store: $count articles in $FEEDS feeds, $((bytes / 1024)) KiB"
echo "cat of all files:                 ${floor} ms (median of $RUNS)"
echo "gazette articles:                 ${articles} ms"
echo "ratio:                            ${ratio}x (target <= 2.0x)"
echo "gazette read 1 --archive=false:   ${read_one} ms"
