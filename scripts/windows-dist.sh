#!/usr/bin/env bash
# Packs the Windows programs of a `make windows` build with the README and
# the licence into <build>/tidewell-<version>-windows-x86_64.zip.
#   scripts/windows-dist.sh build-win
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(tidewell VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name=tidewell-$version-windows-x86_64
stage=$build/dist/$name
rm -rf "$build/dist" "$build/$name.zip"
mkdir -p "$stage"
cp "$build"/bin/{gazette,scout,repowatch}.exe "$stage/"
# Windows editors and Notepad expect CRLF line ends in text files.
sed 's/$/\r/' "$here/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$here/LICENSE" >"$stage/LICENSE.txt"
# Fixed times and order, so the same build gives the same archive.
touch -d @0 "$stage" "$stage"/*
(cd "$build/dist" && TZ=UTC zip -q -X -r "$build/$name.zip" "$name")
rm -rf "$build/dist"
echo "$build/$name.zip"
