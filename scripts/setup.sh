#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make git ca-certificates
  libcurl4-openssl-dev libxml2-dev libyaml-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3 libutf8proc-dev libhowardhinnant-date-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  zlib1g-dev libbrotli-dev
  bash-completion procps python3
  # Peers of the end-to-end tests: fish runs the printed completion script,
  # newsboat and sfeed read and write the OPML that gazette exchanges.
  fish newsboat sfeed
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Node.js and npm run the MCP end-to-end test; a Node.js installed some other
# way (it may bring its own npm) is used as it is.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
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

# The official MCP SDK client for that test, at the version
# tests/mcp/package-lock.json pins; again when the lock file changes.
mcp_tests="$(dirname "$0")/../tests/mcp"
if [[ ! -f "$mcp_tests/node_modules/.package-lock.json" ||
      "$mcp_tests/package-lock.json" -nt "$mcp_tests/node_modules/.package-lock.json" ]]; then
  echo "setup: installing the MCP SDK into tests/mcp"
  (cd "$mcp_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
