#!/usr/bin/env bash
# scout against the sqlite3 shell doing the same database work, in one run:
#   sync   - a listing of 2,000 folders served on 127.0.0.1, synced into a
#            fresh cache, against the shell inserting the same 2,000 rows in
#            one transaction;
#   search - `scout search` on that cache against the shell running the same
#            SELECT.
# Each side is timed as a whole process; the figure is the median of RUNS.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-21}
COUNT=${COUNT:-2000}
QUERY=${QUERY:-route1}
driver="$BUILD/bin/scout_sync_bench"
listing="$BUILD/bin/scout_listing"
scout="$BUILD/bin/scout"
for need in "$driver" "$listing" "$scout"; do
  [[ -x "$need" ]] || { echo "missing $need (build first)" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "missing the sqlite3 shell" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
# Keeps the script's own status: the killed server's 143 is not a failure.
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

export HOME="$work/home"
data="$HOME/.local/share/tidewell"
mkdir -p "$data"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy

# The listing server, on its own until its input closes.
mkfifo "$work/server.in"
"$listing" serve "$COUNT" <"$work/server.in" >"$work/server.out" &
server_pid=$!
exec 3>"$work/server.in"
for _ in $(seq 100); do
  [[ -s "$work/server.out" ]] && break
  sleep 0.05
done
url=$(head -n1 "$work/server.out")
[[ -n "$url" ]] || { echo "listing server did not start" >&2; exit 1; }

"$listing" sql "$COUNT" >"$work/insert.sql"
select="SELECT id, path, name, description, example, created_at FROM routes
WHERE name LIKE '%$QUERY%' OR description LIKE '%$QUERY%' OR path LIKE '%$QUERY%'
ORDER BY name LIMIT 100;"

# Wall clock in microseconds without starting a process.
now_us() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t)); }
# time_us <prepare> <command...>: runs prepare untimed, then the command;
# prints its wall time in microseconds.
time_us() {
  local prepare=$1 start end
  shift
  [[ -n "$prepare" ]] && $prepare
  start=$(now_us)
  "$@" >/dev/null
  end=$(now_us)
  echo $((end - start))
}
median() { sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }
# paired_medians <prepare-a> <command-a> -- <prepare-b> <command-b...>: runs
# the two sides alternately RUNS times each, so that the machine's drift
# falls on both alike; prints the two medians in microseconds.
paired_medians() {
  local prep_a=$1 prep_b a=() b=() ta=() tb=()
  shift
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  prep_b=$1
  shift
  b=("$@")
  for _ in $(seq "$RUNS"); do
    ta+=("$(time_us "$prep_a" "${a[@]}")")
    tb+=("$(time_us "$prep_b" "${b[@]}")")
  done
  echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median)"
}
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

fresh_cache() { rm -f "$work/sync.db" "$work/sync.db-journal"; }
fresh_floor() { rm -f "$work/floor.db" "$work/floor.db-journal"; }

# Warm-up: config.yaml, page cache, the server's first connection.
"$driver" "$url" "$work/sync.db" >/dev/null
fresh_cache
count=$("$driver" "$url" "$work/sync.db")
[[ "$count" == "$COUNT" ]] || { echo "sync saved $count routes, expected $COUNT" >&2; exit 1; }

read -r sync_us floor_us < <(paired_medians \
  fresh_cache "$driver" "$url" "$work/sync.db" -- \
  fresh_floor sqlite3 "$work/floor.db" ".read $work/insert.sql")

# The search runs on the cache the sync made, through the real program.
"$driver" "$url" "$data/routes.db" >/dev/null
"$scout" search "$QUERY" >/dev/null
read -r search_us select_us < <(paired_medians \
  "" "$scout" search "$QUERY" -- \
  "" sqlite3 "$data/routes.db" "$select")

printf 'sync of %d folders:  scout %s, sqlite3 shell %s, ratio %s (target <= 1.5)\n' \
  "$COUNT" "$(ms "$sync_us")" "$(ms "$floor_us")" "$(ratio "$sync_us" "$floor_us")"
printf 'search %-12s   scout %s, sqlite3 shell %s, ratio %s (target <= 1.5)\n' \
  "\"$QUERY\":" "$(ms "$search_us")" "$(ms "$select_us")" "$(ratio "$search_us" "$select_us")"
