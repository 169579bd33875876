#!/usr/bin/env bash
# scout match, whole processes, in one run:
#   radar  - a match from kept radar rules at a real instance's size (the
#            rules of ../shared/data, served once from 127.0.0.1 to fill the
#            cache); the page itself goes to a closed port, so the time is
#            the radar part. Floor: `scout version` (start-up alone);
#            target: at most 10 ms.
#   links  - a 4 MiB page of 74,000 <link rel="alternate"> feeds served
#            from 127.0.0.1; target: under 2 s.
# BASE=<another build's scout> times that program on the same work beside
# this one (each keeps its own cache in its own HOME), for a before/after.
# Each figure is the median of RUNS paired runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-21}
LINK_RUNS=${LINK_RUNS:-3}
LINKS=${LINKS:-74000}
RULES=${RULES:-$here/../../../shared/data/rsshub-radar-rules.json.gz}
BASE=${BASE:-}
scout="$BUILD/bin/scout"
server="$BUILD/bin/tw-feedserver"
for need in "$scout" "$server" ${BASE:+"$BASE"}; do
  [[ -x "$need" ]] || { echo "missing $need (build scout and tw-feedserver)" >&2; exit 1; }
done
[[ -f "$RULES" ]] || { echo "missing $RULES" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  local status=$?
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy

site="$work/site"
mkdir -p "$site/api/radar"
gzip -dc "$RULES" >"$site/api/radar/rules"
{
  echo '<!DOCTYPE html><html><head><title>links</title>'
  for ((i = 0; i < LINKS; i++)); do
    echo "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/f/$i\">"
  done
  echo '</head><body></body></html>'
} >"$site/links.html"

"$server" "$site" >"$work/server.out" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/server.out" ]] && break
  sleep 0.05
done
port=$(head -n1 "$work/server.out")
[[ -n "$port" ]] || { echo "server did not start" >&2; exit 1; }
base_url="http://127.0.0.1:$port"
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# home <name>: a HOME whose config names the local instance.
home() {
  mkdir -p "$work/$1/.config/tidewell"
  printf 'rsshub:\n    base_url: %s\n' "$base_url" >"$work/$1/.config/tidewell/config.yaml"
  echo "$work/$1"
}

now_us() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t)); }
# time_us <home> <command...>: its wall time in microseconds.
time_us() {
  local h=$1 start end
  shift
  start=$(now_us)
  HOME=$h http_proxy="http://127.0.0.1:$closed_port" no_proxy=127.0.0.1,localhost \
    "$@" >/dev/null 2>&1 || true
  end=$(now_us)
  echo $((end - start))
}
# medians <runs> <home-a> <command-a...> [-- <home-b> <command-b...>]...:
# the sides run in turn, so the machine's drift falls on all alike.
medians() {
  local runs=$1 sides=() i
  shift
  local joined=("$@")
  local -a starts=(0) ends=()
  for ((i = 0; i < ${#joined[@]}; i++)); do
    if [[ ${joined[i]} == -- ]]; then
      ends+=("$i")
      starts+=($((i + 1)))
    fi
  done
  ends+=(${#joined[@]})
  local n=${#starts[@]} results=()
  for ((i = 0; i < n; i++)); do results+=(""); done
  for _ in $(seq "$runs"); do
    for ((i = 0; i < n; i++)); do
      sides=("${joined[@]:${starts[i]}:$((ends[i] - starts[i]))}")
      results[i]+="$(time_us "${sides[@]}") "
    done
  done
  for ((i = 0; i < n; i++)); do
    printf '%s\n' ${results[i]} | sort -n | sed -n "$(((runs + 1) / 2))p"
  done | tr '\n' ' '
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }

page="http://github.com/vuejs/core"
new_home=$(home new)
HOME=$new_home "$scout" match --refresh "$page" >/dev/null 2>&1 || true
args=("$new_home" "$scout" match "$page" -- "$new_home" "$scout" version)
if [[ -n "$BASE" ]]; then
  base_home=$(home base)
  HOME=$base_home "$BASE" match --refresh "$page" >/dev/null 2>&1 || true
  args+=(-- "$base_home" "$BASE" match "$page")
fi
read -r match_us floor_us base_us < <(medians "$RUNS" "${args[@]}")
printf 'cached radar match:  scout %s (start-up floor %s, target <= 10 ms)%s\n' \
  "$(ms "$match_us")" "$(ms "$floor_us")" \
  "${BASE:+, before: $(ms "${base_us:-0}")}"

links_page="$base_url/links.html"
args=("$new_home" "$scout" match "$links_page")
[[ -n "$BASE" ]] && args+=(-- "$base_home" "$BASE" match "$links_page")
found=$(HOME=$new_home "$scout" match "$links_page" | grep -c '"source": "page"' || true)
[[ "$found" == "$LINKS" ]] || { echo "links page gave $found feeds, expected $LINKS" >&2; exit 1; }
read -r links_us base_links_us < <(medians "$LINK_RUNS" "${args[@]}")
printf 'page of %d links:  scout %s (target < 2 s)%s\n' "$LINKS" \
  "$(ms "$links_us")" "${BASE:+, before: $(ms "${base_links_us:-0}")}"
