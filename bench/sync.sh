#!/usr/bin/env bash
# Sync benchmark: 200 generated feeds (100 RSS 2.0, 60 Atom, 40 JSON Feed;
# 10,000 entries, about 35-40 MB) served from 127.0.0.1 by HOSTS (default 4)
# servers, each on its own port: a real list spans many hosts, and the sync
# sends at most two requests at once to one host, so a list on one host
# would measure that cap rather than the sync. Feed i is on server i % HOSTS.
#
# Measures, in the same run, the median of RUNS (default 3) of:
#   cold   one concurrent pass (doSync, concurrency 8) into an empty store
#   warm   the same pass with every entry already stored, every request
#          unconditional
#   valid  the same pass with the sync state of the pass before it: every
#          request conditional, every answer 304 (the server's files did not
#          change)
#   seq    `gazette sync -j 8` (lines in feed order) into an empty store
#   seq1   `gazette sync` (one feed at a time) into an empty store
#   curl   one `curl --parallel --parallel-max 8` fetching the 200 URLs into
#          files: the floor
#   curl1  one curl fetching the 200 URLs in turn: the floor of seq1
#   newsboat  `newsboat -x reload` with 8 reload threads and an empty cache
#   nosync the cold pass with fsync and syncfs turned off (eatmydata), to
#          show what durable article writes cost
# and prints the ratios against the targets: cold <= 0.25x newsboat,
# cold <= 3x curl, seq1 <= 5x curl1, warm <= 2x curl, valid <= 0.4x curl
# with at most 1 % of the cold pass's body bytes, seq <= 1.2x cold; every
# entry stored.
#
# BUILD names the build folder (default: build); it needs gazette,
# tw-feedserver and sync_bench. newsboat is installed with apt-get when
# missing; without it that comparison is skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-3}
HOSTS=${HOSTS:-4}
bin="$BUILD/bin"
for program in gazette tw-feedserver sync_bench; do
  [[ -x "$bin/$program" ]] || { echo "sync.sh: $bin/$program not built" >&2; exit 1; }
done

work=$(mktemp -d)
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
install() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "$1" >/dev/null 2>&1
}
for package in newsboat eatmydata; do
  if ! command -v "$package" >/dev/null; then
    echo "installing $package (apt-get)..."
    if ! install "$package" && ! { $sudo apt-get update -qq >/dev/null 2>&1 && install "$package"; }; then
      echo "sync.sh: could not install $package; its comparison is skipped" >&2
    fi
  fi
done

python3 "$here/make_sync_feeds.py" "$work/feeds"
echo "feeds: $(($(wc -l <"$work/feeds/urls.txt"))) files, $(du -sh "$work/feeds" | cut -f1)"

server_pids=()
bases=()
for h in $(seq "$HOSTS"); do
  "$bin/tw-feedserver" "$work/feeds" --threads 16 >"$work/port$h" &
  server_pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$work/port$h" ]] && break
    sleep 0.05
  done
  bases+=("http://127.0.0.1:$(head -n1 "$work/port$h")")
done
# The URL of the i-th feed file (from 0).
feed_url() { printf '%s/%s' "${bases[$(($1 % HOSTS))]}" "$2"; }

# A HOME with the 200 subscriptions.
export HOME="$work/home"
data="$HOME/.local/share/tidewell"
mkdir -p "$data"
{
  printf 'sync:\n    enabled: true\n    interval: 30m\n    jitter: 0\n'
  printf '    on_startup: true\n    concurrency: 8\nfeeds:\n'
  i=0
  while read -r path; do
    printf '    - name: feed-%s\n      url: %s\n      category: bench\n' \
      "${path%.*}" "$(feed_url $i "$path")"
    i=$((i + 1))
  done <"$work/feeds/urls.txt"
} >"$data/feeds.yaml"
# Keep the proxy settings of the environment out of the measurement.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

stored() { find "$data/content" -name '*.md' 2>/dev/null | wc -l; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs "$@" RUNS times after `prepare`, prints the median wall time.
measure() {
  local prepare=$1
  shift
  local times=()
  for _ in $(seq "$RUNS"); do
    $prepare
    local t0 t1
    # Read in this shell: a `date` process would add its own start to
    # both sides of every ratio.
    t0=${EPOCHREALTIME/,/.}
    "$@" >/dev/null
    t1=${EPOCHREALTIME/,/.}
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | median
}

empty_store() { rm -rf "$data/content" "$data/sync-state.json"; }
keep_store() { :; }
# Body bytes served so far, by all the servers.
served() {
  local total=0 base
  for base in "${bases[@]}"; do
    total=$((total + $(curl -s "$base/.stats")))
  done
  echo "$total"
}

# One pass first, so the server's page cache is warm for everyone.
"$bin/sync_bench" 8 >/dev/null

cold=$(measure empty_store "$bin/sync_bench" 8)
cold_stored=$(stored)
warm=$(measure keep_store "$bin/sync_bench" 8)
read -r ok failed articles _ < <("$bin/sync_bench" 8)

# With validators: one pass stores them, the measured ones send them.
empty_store
before=$(served)
"$bin/sync_bench" 8 --state >/dev/null
cold_bytes=$(($(served) - before))
valid=$(measure keep_store "$bin/sync_bench" 8 --state)
before=$(served)
read -r valid_ok valid_failed valid_articles _ < <("$bin/sync_bench" 8 --state)
valid_bytes=$(($(served) - before))

seq_time=$(measure empty_store "$bin/gazette" sync -j 8)
seq_stored=$(stored)
seq1_time=$(measure empty_store "$bin/gazette" sync)
seq1_stored=$(stored)

nosync=""
if command -v eatmydata >/dev/null; then
  nosync=$(measure empty_store eatmydata "$bin/sync_bench" 8)
fi

# The floor: one curl process, eight transfers at a time.
: >"$work/curl.cfg"
i=0
while read -r path; do
  printf 'url = "%s"\noutput = "%s/out/%s"\n' "$(feed_url $i "$path")" "$work" "$path" >>"$work/curl.cfg"
  i=$((i + 1))
done <"$work/feeds/urls.txt"
empty_curl() { rm -rf "$work/out"; mkdir -p "$work/out"; }
floor=$(measure empty_curl curl --parallel --parallel-max 8 --no-progress-meter -K "$work/curl.cfg")
floor1=$(measure empty_curl curl --no-progress-meter -K "$work/curl.cfg")

newsboat_time=""
if command -v newsboat >/dev/null; then
  i=0
  while read -r path; do
    feed_url $i "$path"
    echo
    i=$((i + 1))
  done <"$work/feeds/urls.txt" >"$work/newsboat.urls"
  printf 'reload-threads 8\n' >"$work/newsboat.conf"
  empty_newsboat() { rm -f "$work/newsboat.db" "$work/newsboat.db.lock"; }
  newsboat_time=$(measure empty_newsboat newsboat -x reload -u "$work/newsboat.urls" \
    -c "$work/newsboat.db" -C "$work/newsboat.conf")
  newsboat_items=$(sqlite3 "$work/newsboat.db" 'select count(*) from rss_item' 2>/dev/null || echo "?")
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "ok" : "MISSED" }'; }

echo
printf 'median of %d runs, seconds\n' "$RUNS"
printf '  cold pass (doSync, 8 workers)   %8.3f   %d entries stored\n' "$cold" "$cold_stored"
printf '  warm pass (all stored)          %8.3f   %d ok, %d failed, %d counted\n' "$warm" "$ok" "$failed" "$articles"
printf '  warm pass with validators       %8.3f   %d ok, %d failed, %d counted\n' "$valid" "$valid_ok" "$valid_failed" "$valid_articles"
printf '    body bytes: cold %d, with validators %d\n' "$cold_bytes" "$valid_bytes"
printf '  gazette sync -j 8               %8.3f   %d entries stored\n' "$seq_time" "$seq_stored"
printf '  gazette sync (one at a time)    %8.3f   %d entries stored\n' "$seq1_time" "$seq1_stored"
if [[ -n "$nosync" ]]; then
  printf '  cold pass without fsync         %8.3f\n' "$nosync"
fi
printf '  curl --parallel-max 8 (floor)   %8.3f\n' "$floor"
printf '  curl, one URL at a time         %8.3f\n' "$floor1"
if [[ -n "$newsboat_time" ]]; then
  printf '  newsboat -x reload, 8 threads   %8.3f   %s items\n' "$newsboat_time" "$newsboat_items"
fi
echo
r=$(ratio "$cold" "$floor")
printf '  cold / curl      %6sx   target <= 3     %s\n' "$r" "$(verdict "$r" 3)"
r=$(ratio "$seq1_time" "$floor1")
printf '  seq1 / curl1     %6sx   target <= 5     %s\n' "$r" "$(verdict "$r" 5)"
r=$(ratio "$warm" "$floor")
printf '  warm / curl      %6sx   target <= 2     %s\n' "$r" "$(verdict "$r" 2)"
r=$(ratio "$valid" "$floor")
printf '  valid / curl     %6sx   target <= 0.4   %s\n' "$r" "$(verdict "$r" 0.4)"
r=$(awk -v a="$valid_bytes" -v b="$cold_bytes" 'BEGIN { printf "%.4f", 100 * a / b }')
printf '  valid bytes      %6s%%   target <= 1%%    %s\n' "$r" "$(verdict "$r" 1)"
if [[ -n "$newsboat_time" ]]; then
  r=$(ratio "$cold" "$newsboat_time")
  printf '  cold / newsboat  %6sx   target <= 0.25  %s\n' "$r" "$(verdict "$r" 0.25)"
fi
r=$(ratio "$seq_time" "$cold")
printf '  seq -j 8 / cold  %6sx   target <= 1.2   %s\n' "$r" "$(verdict "$r" 1.2)"
if [[ -n "$nosync" ]]; then
  printf '  cold / nosync    %6sx   (cost of durable article writes)\n' "$(ratio "$cold" "$nosync")"
fi
want=10000
if [[ "$cold_stored" -ne $want || "$seq_stored" -ne $want || "$seq1_stored" -ne $want ||
      "$articles" -ne $want ||
      "$valid_articles" -ne $want ]]; then
  echo "  entries stored: MISSED (want $want)"
  exit 1
fi
echo "  entries stored: all $want"
