#!/usr/bin/env bash
# `gazette search` on the store of bench/articles.sh (10,000 unread articles
# in 100 feeds, 2-4 KB HTML bodies) against `grep -rli` for the same word
# over the same files, in the same run: a word no article holds (every file
# is read to its end by both) and a word most articles hold. Each figure is
# the median of RUNS whole-process timings after one warm-up. Target: ratio
# <= 1.5.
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
count=$(find "$data/content" -name '*.md' | wc -l)
bytes=$(find "$data/content" -name '*.md' -exec cat {} + | wc -c)

source "$here/timing.bash"
# grep finds no file for a word none holds: exit status 1.
status_ignored() { "$@" || true; }
ratio() { awk -v a="$1" -v f="$2" 'BEGIN {printf "%.2f", a / (f > 0 ? f : 1)}'; }

# Both must find what is there: no article holds the first word; the second
# (ASCII, so case folding means the same to both) is in most of them.
missing=zeitgeist
common=kernel
found=$("$gazette" search "$missing" | grep -c '^\[' || true)
[[ "$found" == 0 ]] || { echo "search found $found articles for $missing" >&2; exit 1; }
found=$("$gazette" search "$common" | grep -c '^\[' || true)
grepped=$(grep -rli "$common" "$data/content" | wc -l)
[[ "$found" -gt 0 && "$found" -le "$grepped" ]] ||
  { echo "search found $found articles for $common, grep $grepped files" >&2; exit 1; }

echo "store: $count articles in $FEEDS feeds, $((bytes / 1024)) KiB; medians of $RUNS runs"
printf '%-36s %8s %8s\n' "" "wall ms" "cpu ms"
for word in "$missing" "$common"; do
  read -r grep_wall grep_cpu <<<"$(measure : status_ignored grep -rli "$word" "$data/content")"
  read -r search_wall search_cpu <<<"$(measure : status_ignored "$gazette" search "$word")"
  printf '%-36s %8s %8s\n' "grep -rli $word (peer)" "$grep_wall" "$grep_cpu"
  printf '%-36s %8s %8s\n' "gazette search $word" "$search_wall" "$search_cpu"
  wall_ratio=$(ratio "$search_wall" "$grep_wall")
  verdict=$(awk -v r="$wall_ratio" 'BEGIN {print (r <= 1.5 ? "ok" : "MISSED")}')
  echo "ratio search/grep for $word: ${wall_ratio}x wall," \
    "$(ratio "$search_cpu" "$grep_cpu")x cpu (target <= 1.5x wall: $verdict)"
done
