#!/usr/bin/env bash
# A short run of the main job in a temporary HOME.
set -euo pipefail
# BIN names the folder of the built programs (default: build/bin).
bin="${BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}"
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
run() { echo "\$ $*"; "$@"; echo; }
run "$bin/gazette" version
run "$bin/scout" version
run "$bin/repowatch" version

# The subscription list: settings, two feeds, and where everything lives.
run "$bin/gazette" init --interval 30m --concurrency 5
run "$bin/gazette" add "Example Blog" https://blog.example.com/feed.xml \
  --category tech --tags news,weekly
run "$bin/gazette" add Second https://second.example.org/rss
run "$bin/gazette" feeds
run "$bin/gazette" path
data="$HOME/.local/share/tidewell"
run cat "$data/feeds.yaml"
echo "\$ find $data"
(cd "$data" && find . | sort)

# The dashboard: daemon state, paths, sync settings, counts, feeds by category.
run "$bin/gazette" status
