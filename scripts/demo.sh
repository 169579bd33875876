#!/usr/bin/env bash
# A short run of the main job in a temporary HOME.
set -euo pipefail
bin="$(cd "$(dirname "$0")/.." && pwd)/build/bin"
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
run() { echo "\$ $*"; "$@"; echo; }
run "$bin/gazette" version
run "$bin/scout" version
run "$bin/repowatch" version
