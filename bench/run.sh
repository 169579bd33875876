#!/usr/bin/env bash
# Runs every benchmark script beside this one (bench/*.sh), in name order.
# BUILD names the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
status=0
for script in "$here"/*.sh; do
  [[ "$(basename "$script")" == "run.sh" ]] && continue
  echo "== $(basename "$script")"
  bash "$script" || status=1
done
exit $status
