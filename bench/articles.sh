#!/usr/bin/env bash
# `gazette articles` on a store of 10,000 unread articles in 100 feeds
# (2-4 KB HTML bodies, non-ASCII titles) against the floor of reading every
# one of those files (cat to /dev/null), in the same run; then
# `gazette read 1 --archive=false` on that store, and `gazette articles` with
# the listing index deleted before each run (the first listing after an
# upgrade, or after the index was lost). BASELINE names another gazette (an
# older build, without the index) whose listing is measured in the same run.
# Each figure is the median of RUNS whole-process timings after one warm-up.
# Targets: articles <= 0.2x the floor (<= 0.05x with FEEDS=200
# PER_FEED=500), read <= 50 ms, cold index <= 1.0x the baseline.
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

source "$here/timing.bash"
cat_all() { xargs -0 cat <"$work/files"; }
# What noticing an edit in place costs at least: one stat of every file.
stat_all() { find "$data/content" -name '*.md' -printf '%s %T@\n'; }
cold_list() { rm -f "$data/content.index" && "$gazette" articles; }
BASELINE=${BASELINE:-}

listed=$("$gazette" articles | grep -c '^\[' || true)
[[ "$listed" == "$count" ]] || { echo "articles listed $listed of $count" >&2; exit 1; }

read -r floor_wall floor_cpu <<<"$(measure : cat_all)"
read -r stat_wall stat_cpu <<<"$(measure : stat_all)"
read -r list_wall list_cpu <<<"$(measure : "$gazette" articles)"
read -r read_wall read_cpu <<<"$(measure : "$gazette" read 1 --archive=false)"
read -r cold_wall cold_cpu <<<"$(measure : cold_list)"
if [[ -n "$BASELINE" ]]; then
  read -r base_wall base_cpu <<<"$(measure : "$BASELINE" articles)"
fi
ratio() { awk -v a="$1" -v f="$2" 'BEGIN {printf "%.2f", a / (f > 0 ? f : 1)}'; }

echo "store: $count articles in $FEEDS feeds, $((bytes / 1024)) KiB; medians of $RUNS runs"
printf '%-34s %8s %8s\n' "" "wall ms" "cpu ms"
printf '%-34s %8s %8s\n' "cat of all files (floor)" "$floor_wall" "$floor_cpu"
printf '%-34s %8s %8s\n' "stat of every file (find)" "$stat_wall" "$stat_cpu"
printf '%-34s %8s %8s\n' "gazette articles" "$list_wall" "$list_cpu"
printf '%-34s %8s %8s\n' "gazette read 1 --archive=false" "$read_wall" "$read_cpu"
printf '%-34s %8s %8s\n' "gazette articles, index deleted" "$cold_wall" "$cold_cpu"
[[ -n "$BASELINE" ]] &&
  printf '%-34s %8s %8s   (%s)\n' "baseline articles" "$base_wall" "$base_cpu" "$BASELINE"
echo "ratio articles/floor: $(ratio "$list_wall" "$floor_wall")x wall," \
  "$(ratio "$list_cpu" "$floor_cpu")x cpu (target <= 0.2x; 0.05x at 100,000)"
echo "ratio stat of every file/floor: $(ratio "$stat_wall" "$floor_wall")x wall," \
  "$(ratio "$stat_cpu" "$floor_cpu")x cpu"
echo "read 1: ${read_wall} ms wall (target <= 50 ms)"
if [[ -n "$BASELINE" ]]; then
  echo "ratio index deleted/baseline: $(ratio "$cold_wall" "$base_wall")x wall," \
    "$(ratio "$cold_cpu" "$base_cpu")x cpu (target <= 1.0x)"
fi
