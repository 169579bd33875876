#!/usr/bin/env bash
# A short run of the main job in a temporary HOME: subscribe to the sample
# feeds in demo/feeds, served from 127.0.0.1, sync them, and read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# BIN names the folder of the built programs (default: build/bin).
bin="${BIN:-$root/build/bin}"
export HOME="$(mktemp -d)"
port_file="$(mktemp)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$HOME" "$port_file"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
run() { printf "\$"; printf " %q" "$@"; echo; "$@"; echo; }
run "$bin/gazette" version
run "$bin/scout" version
run "$bin/repowatch" version

# The sample feeds (RSS 2.0, Atom, JSON Feed) from a local server.
"$bin/tw-feedserver" "$root/demo/feeds" >"$port_file" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s "$port_file" ]] && break
  sleep 0.05
done
port="$(head -n1 "$port_file")"
[[ -n "$port" ]] || { echo "demo: the feed server did not start" >&2; exit 1; }
feeds="http://127.0.0.1:$port"
echo "# sample feeds served at $feeds"
echo

# The subscription list: settings, the feeds, and where everything lives.
run "$bin/gazette" init --interval 30m --concurrency 5
run "$bin/gazette" add "Harbour Notes" "$feeds/harbour.xml" \
  --category local --tags news,weekly
run "$bin/gazette" add "Lighthouse Log" "$feeds/lighthouse.atom" --category local
run "$bin/gazette" add "Ferry Times" "$feeds/ferry.json" --category travel
run "$bin/gazette" add "Quay Bakery" "$feeds/bakery.xml" --category food
run "$bin/gazette" feeds
run "$bin/gazette" path
data="$HOME/.local/share/tidewell"
run cat "$data/feeds.yaml"

# Fetch every feed into article files, list them, read the first (which
# archives it), and sync again: nothing new, the read one stays archived.
run "$bin/gazette" sync
run "$bin/gazette" articles
run "$bin/gazette" read 1
run "$bin/gazette" articles
run "$bin/gazette" sync --name "Ferry Times"
echo "\$ find $data"
(cd "$data" && find . | sort)
echo

# A reading list from a view.
mkdir -p "$HOME/.config/tidewell"
cat >"$HOME/.config/tidewell/views.yaml" <<'VIEWS'
views:
  harbour:
    name: Around the harbour
    description: Local news, the newest first
    categories: [local]
    days: 36500
    limit: 5
VIEWS
run "$bin/gazette" view --list
run "$bin/gazette" view harbour

# The dashboard: daemon state, paths, sync settings, counts, feeds by category.
run "$bin/gazette" status
