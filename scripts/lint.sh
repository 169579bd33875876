#!/usr/bin/env bash
# The format gate: every C++ file as clang-format writes it (.clang-format).
# A ctest runs it, so a change that is not formatted fails the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$CLANG_FORMAT" >/dev/null ||
  { echo "lint: no $CLANG_FORMAT (scripts/setup.sh installs it)" >&2; exit 1; }

# The project's C++ files, without what npm installed.
files=$(find src apps tests fuzz bench tools -path tests/mcp/node_modules -prune \
  -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)
echo "== $CLANG_FORMAT: $(echo "$files" | wc -l) files"
echo "$files" | xargs "$CLANG_FORMAT" --dry-run -Werror || {
  echo "lint: run $CLANG_FORMAT -i on the files above" >&2
  exit 1
}
