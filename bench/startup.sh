#!/usr/bin/env bash
# Start-up cost: 200 runs of `gazette version`, of `gazette articles` on an
# empty store and of `scout version`, against 200 runs of /bin/true, in the
# same run. Each figure is the median of RUNS rounds. Target: ratio <= 2.0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-5}
COUNT=${COUNT:-200}
gazette="$BUILD/bin/gazette"
scout="$BUILD/bin/scout"
[[ -x "$gazette" ]] || { echo "missing $gazette (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
"$gazette" articles >/dev/null  # writes the default files once

# The median over RUNS rounds of the wall time (ms) of COUNT runs of "$@".
measure() {
  local times=() start end
  for _ in $(seq "$RUNS"); do
    start=$EPOCHREALTIME
    for _ in $(seq "$COUNT"); do "$@" >/dev/null; done
    end=$EPOCHREALTIME
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.0f", (e - s) * 1000}')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
ratio() { awk -v a="$1" -v f="$2" 'BEGIN {printf "%.2f", a / (f > 0 ? f : 1)}'; }

floor=$(measure /bin/true)
version=$(measure "$gazette" version)
articles=$(measure "$gazette" articles)
scout_version=$(measure "$scout" version)

echo "$COUNT runs each, medians of $RUNS rounds"
printf '%-32s %8s %8s\n' "" "wall ms" "ratio"
printf '%-32s %8s %8s\n' "/bin/true (floor)" "$floor" "1.00"
printf '%-32s %8s %8s\n' "gazette version" "$version" "$(ratio "$version" "$floor")"
printf '%-32s %8s %8s\n' "gazette articles (empty store)" "$articles" "$(ratio "$articles" "$floor")"
printf '%-32s %8s %8s\n' "scout version" "$scout_version" "$(ratio "$scout_version" "$floor")"
echo "target: gazette version and articles <= 2.0x the floor"
