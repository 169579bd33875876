#!/usr/bin/env bash
# scout match, whole processes, in one run:
#   radar  - a match from kept radar rules at a real instance's size (the
#            rules of ../shared/data, served once from 127.0.0.1 to fill the
#            cache); the page itself goes to a closed port and fails at
#            once. The radar part is that less the same match with no
#            rules kept (which still starts the process and the HTTP
#            client); target: at most 10 ms. Floor: `scout version`.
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
for need in "$scout" ${BASE:+"$BASE"}; do
  [[ -x "$need" ]] || { echo "missing $need (build scout first)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "missing python3 (the local server)" >&2; exit 1; }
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
    echo "<link rel=alternate type=application/json href=/$i>"
  done
  echo '</head><body></body></html>'
} >"$site/links.html"

# A plain server: one that compresses on the fly would time itself.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" \
  >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
base_url="http://127.0.0.1:$port"
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# home <name> <instance>: a HOME whose config names that instance.
home() {
  mkdir -p "$work/$1/.config/tidewell"
  printf 'rsshub:\n    base_url: %s\n' "$2" >"$work/$1/.config/tidewell/config.yaml"
  echo "$work/$1"
}

# run_once <home> <command...>: "<wall us> <cpu us>" of one run (CPU: user
# and system time of the process, the steadier figure on a busy machine).
run_once() {
  local h=$1 t real user sys
  shift
  local TIMEFORMAT='%R %U %S'
  t=$({ time HOME=$h http_proxy="http://127.0.0.1:$closed_port" \
    no_proxy=127.0.0.1,localhost "$@" >/dev/null 2>&1; } 2>&1) || true
  read -r real user sys <<<"$t"
  awk -v r="$real" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%d %d\n", r * 1e6, (u + s) * 1e6 }'
}
# medians <runs> <side>...: each side is "<home> <command...>" in one word
# list split on blanks; the sides run in turn, so the machine's drift falls
# on all alike. Prints "<wall> <cpu>" medians in microseconds, per side.
medians() {
  local runs=$1 i
  shift
  local sides=("$@") walls=() cpus=() wall cpu
  for ((i = 0; i < ${#sides[@]}; i++)); do walls+=(""); cpus+=(""); done
  for _ in $(seq "$runs"); do
    for ((i = 0; i < ${#sides[@]}; i++)); do
      # shellcheck disable=SC2086 # a side is a word list
      read -r wall cpu < <(run_once ${sides[i]})
      walls[i]+="$wall "
      cpus[i]+="$cpu "
    done
  done
  for ((i = 0; i < ${#sides[@]}; i++)); do
    printf '%s %s\n' \
      "$(printf '%s\n' ${walls[i]} | sort -n | sed -n "$(((runs + 1) / 2))p")" \
      "$(printf '%s\n' ${cpus[i]} | sort -n | sed -n "$(((runs + 1) / 2))p")"
  done
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
# figure <wall> <cpu>: "W ms wall, C ms CPU".
figure() { echo "$(ms "$1") wall, $(ms "$2") CPU"; }

# The real rules and, to tell the radar part from the rest of a match, no
# rules at all (a second instance under /empty).
mkdir -p "$site/empty/api/radar"
echo '{}' >"$site/empty/api/radar/rules"
page="http://github.com/vuejs/core"
programs=("$scout")
[[ -n "$BASE" ]] && programs+=("$BASE")
sides=()
for p in "${programs[@]}"; do
  tag=$(basename "$(dirname "$(dirname "$p")")")-$(echo "$p" | cksum | cut -d' ' -f1)
  for rules in real empty; do
    instance=$base_url
    [[ $rules == empty ]] && instance=$base_url/empty
    h=$(home "$tag-$rules" "$instance")
    HOME=$h "$p" match --refresh "$page" >/dev/null 2>&1 || true
    [[ -f "$h/.local/share/tidewell/radar-rules.cache" ]] ||
      { echo "$p kept no rules" >&2; exit 1; }
    sides+=("$h $p match $page")
  done
done
sides+=("$work $scout version")
mapfile -t got < <(medians "$RUNS" "${sides[@]}")
read -r floor_wall floor_cpu <<<"${got[-1]}"
echo "start-up floor (scout version): $(figure "$floor_wall" "$floor_cpu")"
for ((k = 0; k < ${#programs[@]}; k++)); do
  read -r real_wall real_cpu <<<"${got[2 * k]}"
  read -r empty_wall empty_cpu <<<"${got[2 * k + 1]}"
  label=scout
  ((k > 0)) && label="before ($BASE)"
  echo "$label: cached match $(figure "$real_wall" "$real_cpu");" \
    "radar part (less a match with no rules) $(figure \
    $((real_wall - empty_wall)) $((real_cpu - empty_cpu))) (target <= 10 ms)"
done

links_page="$base_url/links.html"
new_home=$(home links-new "$base_url")
found=$(HOME=$new_home "$scout" match "$links_page" | grep -c '"source": "page"' || true)
[[ "$found" == "$LINKS" ]] || { echo "links page gave $found feeds, expected $LINKS" >&2; exit 1; }
sides=("$new_home $scout match $links_page")
if [[ -n "$BASE" ]]; then
  base_home=$(home links-base "$base_url")
  sides+=("$base_home $BASE match $links_page")
fi
mapfile -t got < <(medians "$LINK_RUNS" "${sides[@]}")
read -r links_wall links_cpu <<<"${got[0]}"
echo "page of $LINKS links: scout $(figure "$links_wall" "$links_cpu") (target < 2 s)"
if [[ -n "$BASE" ]]; then
  read -r base_wall base_cpu <<<"${got[1]}"
  echo "page of $LINKS links: before $(figure "$base_wall" "$base_cpu")"
fi
