#!/usr/bin/env bash
# Sync benchmark: 200 generated feeds (100 RSS 2.0, 60 Atom, 40 JSON Feed;
# 10,000 entries, about 35-40 MB) served from 127.0.0.1.
#
# Measures, in the same run, the median of RUNS (default 3) of:
#   cold   one concurrent pass (doSync, concurrency 8) into an empty store
#   warm   the same pass with every entry already stored
#   seq    `gazette sync` (one feed after the other) into an empty store
#   curl   one `curl --parallel --parallel-max 8` fetching the 200 URLs into
#          files: the floor
#   newsboat  `newsboat -x reload` with 8 reload threads and an empty cache
# and prints the ratios against the targets: cold <= 0.25x newsboat,
# cold <= 6x curl, warm <= 3x curl; every entry stored.
#
# BUILD names the build folder (default: build); it needs gazette,
# tw-feedserver and sync_bench. newsboat is installed with apt-get when
# missing; without it that comparison is skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-3}
bin="$BUILD/bin"
for program in gazette tw-feedserver sync_bench; do
  [[ -x "$bin/$program" ]] || { echo "sync.sh: $bin/$program not built" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! command -v newsboat >/dev/null; then
  echo "installing newsboat (apt-get)..."
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  install() {
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends newsboat >/dev/null 2>&1
  }
  if ! install && ! { $sudo apt-get update -qq >/dev/null 2>&1 && install; }; then
    echo "sync.sh: could not install newsboat; its comparison is skipped" >&2
  fi
fi

python3 "$here/make_sync_feeds.py" "$work/feeds"
echo "feeds: $(($(wc -l <"$work/feeds/urls.txt"))) files, $(du -sh "$work/feeds" | cut -f1)"

"$bin/tw-feedserver" "$work/feeds" --threads 16 >"$work/port" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/port" ]] && break
  sleep 0.05
done
port=$(head -n1 "$work/port")
base="http://127.0.0.1:$port"

# A HOME with the 200 subscriptions.
export HOME="$work/home"
data="$HOME/.local/share/tidewell"
mkdir -p "$data"
{
  printf 'sync:\n    enabled: true\n    interval: 30m\n    jitter: 0\n'
  printf '    on_startup: true\n    concurrency: 8\nfeeds:\n'
  while read -r path; do
    printf '    - name: feed-%s\n      url: %s/%s\n      category: bench\n' \
      "${path%.*}" "$base" "$path"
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

empty_store() { rm -rf "$data/content"; }
keep_store() { :; }

# One pass first, so the server's page cache is warm for everyone.
"$bin/sync_bench" 8 >/dev/null

cold=$(measure empty_store "$bin/sync_bench" 8)
cold_stored=$(stored)
warm=$(measure keep_store "$bin/sync_bench" 8)
read -r ok failed articles _ < <("$bin/sync_bench" 8)
seq_time=$(measure empty_store "$bin/gazette" sync)
seq_stored=$(stored)

# The floor: one curl process, eight transfers at a time.
: >"$work/curl.cfg"
while read -r path; do
  printf 'url = "%s/%s"\noutput = "%s/out/%s"\n' "$base" "$path" "$work" "$path" >>"$work/curl.cfg"
done <"$work/feeds/urls.txt"
empty_curl() { rm -rf "$work/out"; mkdir -p "$work/out"; }
floor=$(measure empty_curl curl --parallel --parallel-max 8 --no-progress-meter -K "$work/curl.cfg")

newsboat_time=""
if command -v newsboat >/dev/null; then
  sed "s|^|$base/|" "$work/feeds/urls.txt" >"$work/newsboat.urls"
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
printf '  gazette sync (sequential)       %8.3f   %d entries stored\n' "$seq_time" "$seq_stored"
printf '  curl --parallel-max 8 (floor)   %8.3f\n' "$floor"
if [[ -n "$newsboat_time" ]]; then
  printf '  newsboat -x reload, 8 threads   %8.3f   %s items\n' "$newsboat_time" "$newsboat_items"
fi
echo
r=$(ratio "$cold" "$floor")
printf '  cold / curl      %6sx   target <= 6     %s\n' "$r" "$(verdict "$r" 6)"
r=$(ratio "$warm" "$floor")
printf '  warm / curl      %6sx   target <= 3     %s\n' "$r" "$(verdict "$r" 3)"
if [[ -n "$newsboat_time" ]]; then
  r=$(ratio "$cold" "$newsboat_time")
  printf '  cold / newsboat  %6sx   target <= 0.25  %s\n' "$r" "$(verdict "$r" 0.25)"
fi
printf '  seq / cold       %6sx\n' "$(ratio "$seq_time" "$cold")"
want=10000
if [[ "$cold_stored" -ne $want || "$seq_stored" -ne $want || "$articles" -ne $want ]]; then
  echo "  entries stored: MISSED (want $want)"
  exit 1
fi
echo "  entries stored: all $want"
