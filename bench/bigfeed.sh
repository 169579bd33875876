#!/usr/bin/env bash
# One big feed synced into an empty store, against sfeed_update, in one run:
# a generated 20 MB RSS 2.0 feed of 10,000 items (feed_bench gen) served
# from 127.0.0.1 by tw-feedserver. Measured, each the median of RUNS
# whole-process runs (wall and CPU, children included) with the store
# emptied before each:
#   gazette sync          into an empty store (10,000 article files)
#   gazette sync, no fsync  the same under eatmydata: what is left when the
#                         durable writes cost nothing
#   sfeed_update          fetch (curl), parse, merge into one TSV file
# Target: gazette sync <= 1.0x sfeed_update. The gap between the first two
# rows is the cost of making the article files durable; the rest of the
# file writes (creating 10,000 files) stays in both.
#
# BUILD names the build folder (default: build); it needs gazette,
# feed_bench and tw-feedserver. sfeed and eatmydata are installed with
# apt-get when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-5}
MEGABYTES=${MEGABYTES:-20}
bin="$BUILD/bin"
for program in gazette feed_bench tw-feedserver; do
  [[ -x "$bin/$program" ]] || { echo "bigfeed.sh: $bin/$program not built" >&2; exit 1; }
done

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
for package in sfeed eatmydata; do
  command -v "$package" >/dev/null && continue
  echo "installing $package (apt-get)..."
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "$package" >/dev/null 2>&1 ||
    { $sudo apt-get update -qq >/dev/null 2>&1 &&
      $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "$package" >/dev/null 2>&1; } ||
    { echo "bigfeed.sh: could not install $package" >&2; exit 1; }
done

work=$(mktemp -d)
server=""
cleanup() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/feeds"
"$bin/feed_bench" gen rss "$work/feeds/big.xml" "$MEGABYTES" 2>/dev/null
size=$(stat -c %s "$work/feeds/big.xml")
"$bin/tw-feedserver" "$work/feeds" >"$work/port" &
server=$!
for _ in $(seq 100); do
  [[ -s "$work/port" ]] && break
  sleep 0.05
done
url="http://127.0.0.1:$(head -n1 "$work/port")/big.xml"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

export HOME="$work/home"
data="$HOME/.local/share/tidewell"
mkdir -p "$data"
printf 'feeds:\n    - name: big\n      url: %s\n      category: bench\n' "$url" \
  >"$data/feeds.yaml"
cat >"$work/sfeedrc" <<EOF
sfeedpath="$work/sfeed"
feeds() {
	feed "big" "$url"
}
EOF

empty_store() { rm -rf "$data/content" "$data/content.index" "$data/sync-state.json"; }
empty_sfeed() { rm -rf "$work/sfeed"; }

source "$here/timing.bash"
# The programs report their progress on standard error too.
quiet() { "$@" 2>/dev/null; }

read -r ours_wall ours_cpu <<<"$(measure empty_store quiet "$bin/gazette" sync)"
stored=$(find "$data/content" -name '*.md' | wc -l)
read -r nosync_wall nosync_cpu <<<"$(measure empty_store quiet eatmydata "$bin/gazette" sync)"
read -r sfeed_wall sfeed_cpu <<<"$(measure empty_sfeed quiet sfeed_update "$work/sfeedrc")"
sfeed_items=$(wc -l <"$work/sfeed/big")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 1)}'; }
echo "feed: $((size / 1048576)) MB; gazette stored $stored articles, sfeed_update $sfeed_items lines; medians of $RUNS runs"
printf '%-32s %8s %8s\n' "" "wall ms" "cpu ms"
printf '%-32s %8s %8s\n' "gazette sync" "$ours_wall" "$ours_cpu"
printf '%-32s %8s %8s\n' "gazette sync, no fsync" "$nosync_wall" "$nosync_cpu"
printf '%-32s %8s %8s\n' "sfeed_update" "$sfeed_wall" "$sfeed_cpu"
echo "ratio gazette/sfeed_update: $(ratio "$ours_wall" "$sfeed_wall")x wall," \
  "$(ratio "$ours_cpu" "$sfeed_cpu")x cpu (target <= 1.0x)"
echo "without fsync: $(ratio "$nosync_wall" "$sfeed_wall")x wall;" \
  "durable writes: $((ours_wall - nosync_wall)) ms of $ours_wall ms wall"
