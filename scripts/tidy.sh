#!/usr/bin/env bash
# The static-analysis gate: clang-tidy (.clang-tidy) over the programs'
# sources, tests left out. Any finding fails it.
#   scripts/tidy.sh [file...]   only those files
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_TIDY=${CLANG_TIDY:-clang-tidy-19}
JOBS=${JOBS:-$(nproc)}
command -v "$CLANG_TIDY" >/dev/null ||
  { echo "tidy: no $CLANG_TIDY (scripts/setup.sh installs it)" >&2; exit 1; }

# A configure of the programs alone gives the compile commands; nothing is
# built (the one generated header comes from the configure).
build=build-tidy
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTIDEWELL_TESTS=OFF \
  -DTIDEWELL_BENCHMARKS=OFF >/dev/null

if [[ $# -gt 0 ]]; then
  files=$(printf '%s\n' "$@")
else
  # What this platform compiles: the other platform's sources (*_windows.cc)
  # are not in the compile commands.
  files=$(python3 -c '
import json, os, sys
root = os.getcwd() + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.startswith(("src/", "apps/")) and not path.endswith("_test.cc"):
        print(path)' "$build/compile_commands.json" | sort -u)
fi
echo "== $CLANG_TIDY: $(echo "$files" | wc -l) files, $JOBS at a time"
# The build's GCC-only warning options mean nothing to clang.
echo "$files" | xargs -P "$JOBS" -n 4 "$CLANG_TIDY" -p "$build" --quiet \
  --extra-arg=-Wno-unknown-warning-option || {
  echo "tidy: fix the findings above (or, for a false one, NOLINT with why)" >&2
  exit 1
}
