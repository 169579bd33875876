#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
#   scripts/setup.sh          everything: build, tests, package, demo, bench, fuzz
#   scripts/setup.sh build    only what building the three programs needs
#   scripts/setup.sh demo     that, and the demo's local feed server
#   scripts/setup.sh windows  the MinGW-w64 cross build and Wine to test it
set -euo pipefail
mode=${1:-all}

# The programs: compiler, build tools, and the libraries they use.
build=(
  g++ cmake ninja-build pkg-config make
  libcurl4-openssl-dev libxml2-dev libyaml-dev nlohmann-json3-dev
  libsqlite3-dev libutf8proc-dev libfmt-dev
)
# The local HTTP server of the demo, the tests and the benchmarks.
demo=(libcpp-httplib-dev)
# The Windows cross build (`make windows`): MinGW-w64 with POSIX threads,
# zlib for it, dpkg-dev for `apt-get source` of the other libraries
# (scripts/windows-deps.sh), Wine to run the tests, zip for the archive.
# GoogleTest, nlohmann-json, {fmt}, date and cpp-httplib come as sources.
windows=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev xz-utils
  cmake ninja-build make pkg-config wine64 zip
  libgtest-dev libgmock-dev nlohmann-json3-dev libfmt-dev
  libhowardhinnant-date-dev libcpp-httplib-dev
)
# Tests (GoogleTest; zlib and brotli for compressed test bodies; the package
# test: dpkg-shlibdeps and file for CPack; the format check), the
# benchmarks' peers and generators, and the fuzz targets (clang 17 or newer).
dev=(
  git ca-certificates
  libgtest-dev libgmock-dev zlib1g-dev libbrotli-dev dpkg-dev file
  clang-format-14
  sqlite3 python3
  # Peers of the end-to-end tests: fish runs the printed completion script,
  # newsboat and sfeed read and write the OPML that gazette exchanges.
  fish newsboat sfeed
  clang-19 libclang-rt-19-dev clang-tidy-19
)

case "$mode" in
  build) packages=("${build[@]}") ;;
  demo) packages=("${build[@]}" "${demo[@]}") ;;
  all) packages=("${build[@]}" "${demo[@]}" "${dev[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  *) echo "usage: $0 [build|demo|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Node.js and npm run the MCP end-to-end test; a Node.js installed some other
# way (it may bring its own npm) is used as it is.
if [[ "$mode" == all ]] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  missing+=(nodejs npm)
fi

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "setup: all packages present"
else
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[[ "$mode" == all ]] || exit 0
# The official MCP SDK client for that test, at the version
# tests/mcp/package-lock.json pins; again when the lock file changes.
mcp_tests="$(dirname "$0")/../tests/mcp"
if [[ ! -f "$mcp_tests/node_modules/.package-lock.json" ||
      "$mcp_tests/package-lock.json" -nt "$mcp_tests/node_modules/.package-lock.json" ]]; then
  echo "setup: installing the MCP SDK into tests/mcp"
  (cd "$mcp_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
