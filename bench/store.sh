#!/usr/bin/env bash
# The store's large inputs, each through the program as a user or an agent
# meets it, against a floor measured in the same run:
#   resync   `gazette sync` of one feed of ENTRIES (default 10,000) items
#            with one title and one date, the sync state removed before each
#            run (every entry fetched, parsed and recognised again); floor:
#            curl fetching the feed
#   import   `gazette import` of an OPML file of OUTLINES (default 200,000)
#            outlines into an empty list; floor: xmllint parsing the file
#   archive  1,000 ids archived by one MCP `archive_articles` call on a store
#            of 12,600 unread articles; floor: one mv of those 1,000 files
# Each figure is the median of RUNS (default 3) whole-process timings after
# one warm-up. Target: each under 2 s of wall time on an idle machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
RUNS=${RUNS:-3}
ENTRIES=${ENTRIES:-10000}
OUTLINES=${OUTLINES:-200000}
bin="$BUILD/bin"
for program in gazette tw-feedserver; do
  [[ -x "$bin/$program" ]] || { echo "store.sh: $bin/$program not built" >&2; exit 1; }
done
for tool in curl xmllint python3; do
  command -v "$tool" >/dev/null || { echo "store.sh: missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
server=""
cleanup() {
  [[ -n "$server" ]] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
source "$here/timing.bash"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

python3 - "$work" "$ENTRIES" "$OUTLINES" <<'EOF'
import sys
work, entries, outlines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
import os
os.makedirs(f"{work}/feeds")
with open(f"{work}/feeds/same.xml", "w") as f:
    f.write('<?xml version="1.0"?><rss version="2.0"><channel><title>Same</title>\n')
    for i in range(entries):
        f.write(f"<item><title>Same title</title><link>http://e.test/{i}</link>"
                f"<description>b{i}</description>"
                "<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>\n")
    f.write("</channel></rss>\n")
with open(f"{work}/list.opml", "w") as f:
    f.write('<?xml version="1.0"?><opml version="2.0"><head><title>x</title></head><body>\n')
    for i in range(outlines):
        f.write(f'<outline text="Feed {i}" xmlUrl="http://f.test/{i}.xml"/>\n')
    f.write("</body></opml>\n")
EOF

"$bin/tw-feedserver" "$work/feeds" >"$work/port" &
server=$!
for _ in $(seq 100); do
  [[ -s "$work/port" ]] && break
  sleep 0.05
done
url="http://127.0.0.1:$(head -n1 "$work/port")/same.xml"

# resync: a store holding every entry, fetched again without the state.
resync_home="$work/resync"
mkdir -p "$resync_home/.local/share/tidewell"
printf 'feeds:\n    - name: Same\n      url: %s\n      category: bench\n' "$url" \
  >"$resync_home/.local/share/tidewell/feeds.yaml"
HOME="$resync_home" "$bin/gazette" sync >/dev/null
stored=$(find "$resync_home/.local/share/tidewell/content" -name '*.md' | wc -l)
[[ "$stored" == "$ENTRIES" ]] || { echo "store.sh: $stored of $ENTRIES entries stored" >&2; exit 1; }
drop_state() { rm -f "$resync_home/.local/share/tidewell/sync-state.json"; }
resync() { HOME="$resync_home" "$bin/gazette" sync; }
fetch() { curl -s -o "$work/fetched.xml" "$url"; }

# import: into an empty list each run.
import_home="$work/import"
empty_list() { rm -rf "$import_home"; mkdir -p "$import_home"; }
import() { HOME="$import_home" "$bin/gazette" import "$work/list.opml"; }
parse() { xmllint --noout --huge "$work/list.opml"; }

# archive: a fresh copy of the store each run; the ids of every 12th article.
archive_store="$work/archive-store"
mkdir -p "$archive_store/.local/share/tidewell"
python3 "$here/make_articles.py" "$archive_store/.local/share/tidewell" 126 100
HOME="$archive_store" "$bin/gazette" articles --json |
  python3 -c '
import json, sys
ids = [a["id"] for a in json.load(sys.stdin)][::12][:1000]
print(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {
    "protocolVersion": "2025-06-18", "capabilities": {},
    "clientInfo": {"name": "bench", "version": "1"}}}))
print(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}))
print(json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {
    "name": "archive_articles", "arguments": {"ids": ids}}}))
' >"$work/archive.jsonl"
HOME="$archive_store" "$bin/gazette" articles --json |
  python3 -c '
import json, sys
for a in json.load(sys.stdin)[::12][:1000]: print(a["path"])
' >"$work/archive-paths"
archive_home="$work/archive"
fresh_store() { rm -rf "$archive_home" "$work/moved"; cp -a "$archive_store" "$archive_home"; mkdir -p "$work/moved"; }
archive() { HOME="$archive_home" "$bin/gazette" mcp <"$work/archive.jsonl"; }
# Numbered backups: feeds share file names, and the floor moves every file.
move() { sed "s|^$archive_store|$archive_home|" "$work/archive-paths" | xargs -d '\n' mv --backup=numbered -t "$work/moved"; }

fresh_store
archived=$(archive | tail -n1 | python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["structuredContent"]["archived"])')
[[ "$archived" == 1000 ]] || { echo "store.sh: $archived of 1000 ids archived" >&2; exit 1; }

read -r resync_wall resync_cpu <<<"$(measure drop_state resync)"
read -r fetch_wall fetch_cpu <<<"$(measure : fetch)"
read -r import_wall import_cpu <<<"$(measure empty_list import)"
read -r parse_wall parse_cpu <<<"$(measure : parse)"
read -r archive_wall archive_cpu <<<"$(measure fresh_store archive)"
read -r move_wall move_cpu <<<"$(measure fresh_store move)"
ratio() { awk -v a="$1" -v f="$2" 'BEGIN {printf "%.1f", a / (f > 0 ? f : 1)}'; }

echo "medians of $RUNS runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-46s %8s %8s %8s\n' "" "wall ms" "cpu ms" "x floor"
row() { printf '%-46s %8s %8s %8s\n' "$1" "$2" "$3" "${4:-}"; }
row "re-sync of $ENTRIES same-title entries" "$resync_wall" "$resync_cpu" "$(ratio "$resync_wall" "$fetch_wall")"
row "  floor: curl of the feed" "$fetch_wall" "$fetch_cpu"
row "import of $OUTLINES outlines" "$import_wall" "$import_cpu" "$(ratio "$import_wall" "$parse_wall")"
row "  floor: xmllint of the file" "$parse_wall" "$parse_cpu"
row "MCP archive of 1,000 ids, 12,600 articles" "$archive_wall" "$archive_cpu" "$(ratio "$archive_wall" "$move_wall")"
row "  floor: mv of the 1,000 files" "$move_wall" "$move_cpu"
echo "target: each under 2000 ms wall on an idle machine"
