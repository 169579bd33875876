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
# A file whose translation unit, as clang sees it (preprocessed with its
# comments, so NOLINT counts, and with the line markers that name every
# header), passed before under the same clang-tidy and configuration passes
# again: such files are skipped. Only passes are kept, in TW_TIDY_CACHE
# (default ~/.cache/tidewell/tidy), outside the clone; TW_TIDY_CACHE=off
# checks every file.
cache=${TW_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewell/tidy}
clangxx=${CLANG_TIDY/clang-tidy/clang++}
if [[ $cache != off ]] && command -v "$clangxx" >/dev/null; then
  mkdir -p "$cache"
  config=$( { "$CLANG_TIDY" --version; cat .clang-tidy; } | sha256sum | cut -c1-32)
  export TW_TIDY_CONFIG=$config TW_TIDY_CLANG=$clangxx
  # Each file's key, "<key> <file>", from its compile command.
  keys=$(echo "$files" | python3 -c '
import json, os, shlex, subprocess, sys, hashlib
from concurrent.futures import ThreadPoolExecutor
db = json.load(open(sys.argv[1]))
root = os.getcwd() + "/"
commands = {}
for entry in db:
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    commands[path] = entry
def key(path):
    entry = commands.get(path)
    if entry is None:
        return None
    args = entry.get("arguments") or shlex.split(entry["command"])
    out = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c":
            continue
        out.append(a)
    run = subprocess.run([os.environ["TW_TIDY_CLANG"], "-E", "-C",
                          "-Wno-unknown-warning-option"] + out,
                         cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        return None
    h = hashlib.sha256(os.environ["TW_TIDY_CONFIG"].encode())
    h.update(path.encode() + b"\0")
    # Line markers name files by absolute path: below the clone they count
    # relative to it, so a clone in another folder finds the same keys.
    h.update(run.stdout.replace(root.encode(), b""))
    return h.hexdigest()[:40]
paths = [line for line in sys.stdin.read().split("\n") if line]
with ThreadPoolExecutor(int(sys.argv[2])) as pool:
    for path, k in zip(paths, pool.map(key, paths)):
        print(k or "-", path)
' "$build/compile_commands.json" "$JOBS")
  todo=$(echo "$keys" | while read -r k f; do
    [[ $k != - && -e $cache/$k ]] || echo "$f"
  done)
  echo "== $CLANG_TIDY: $(echo "$files" | wc -l) files, $(echo "$todo" | grep -c . || true) to check (the rest passed before as they are now)"
else
  keys=""
  todo=$files
  echo "== $CLANG_TIDY: $(echo "$files" | wc -l) files, $JOBS at a time"
fi
[[ -n $todo ]] || exit 0
# The build's GCC-only warning options mean nothing to clang.
echo "$todo" | xargs -P "$JOBS" -n 4 "$CLANG_TIDY" -p "$build" --quiet \
  --extra-arg=-Wno-unknown-warning-option || {
  echo "tidy: fix the findings above (or, for a false one, NOLINT with why)" >&2
  exit 1
}
# Every file passed: remember them.
if [[ -n $keys ]]; then
  echo "$keys" | while read -r k f; do
    [[ $k == - ]] || : >"$cache/$k"
  done
fi
