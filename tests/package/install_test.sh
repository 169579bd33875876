#!/usr/bin/env bash
# The install rules and the Debian package, checked from a built tree:
#   install_test.sh <build folder> <version>
# Installs with DESTDIR into a scratch folder, builds the package with CPack,
# unpacks it into a scratch root and runs the installed programs there; the
# package must hold what the install rules install (plus Debian's copyright
# and changelog) and depend on what the programs link or load.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
programs=(gazette scout repowatch)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# 1. `cmake --install` with a prefix and DESTDIR puts every file in place.
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/install.log"
(cd "$work/destdir" && find . -type f | sort) >"$work/installed"
expected=()
for p in "${programs[@]}"; do
  expected+=("./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"
    "./usr/share/bash-completion/completions/$p"
    "./usr/share/zsh/site-functions/_$p"
    "./usr/share/fish/vendor_completions.d/$p.fish")
done
expected+=(./usr/share/doc/tidewell/README.md ./usr/share/doc/tidewell/LICENSE)
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/installed" || fail "installed files differ"

# 2. The package: its name, fields and files.
(cd "$work" && cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" \
  >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb="$work/out/tidewell_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || { ls "$work/out" >&2; fail "no $deb"; exit 1; }
[[ "$(dpkg-deb -f "$deb" Package)" == tidewell ]] || fail "package name"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for need in libc6 libsqlite3-0 libcurl4 libxml2; do
  [[ ",$depends," =~ [,\ ]$need[\ ,] ]] || fail "Depends lacks $need: $depends"
done
dpkg-deb -x "$deb" "$work/root"
(cd "$work/root" && find . -type f | sort) >"$work/packaged"
(cat "$work/expected"; printf '%s\n' ./usr/share/doc/tidewell/copyright \
  ./usr/share/doc/tidewell/changelog.gz ./usr/share/lintian/overrides/tidewell) |
  sort >"$work/expected-deb"
diff -u "$work/expected-deb" "$work/packaged" || fail "packaged files differ"

# 3. The installed programs run, and say what the built ones say.
for p in "${programs[@]}"; do
  installed="$work/root/usr/bin/$p"
  out=$("$installed" --version) || fail "$p --version failed"
  [[ "$out" == "$p $version" ]] || fail "$p --version printed: $out"
  "$installed" --help >"$work/help.installed" || fail "$p --help failed"
  "$build/bin/$p" --help >"$work/help.built"
  cmp -s "$work/help.installed" "$work/help.built" || fail "$p --help differs"
  gzip -t "$work/root/usr/share/man/man1/$p.1.gz" || fail "$p.1.gz"
  zcat "$work/root/usr/share/man/man1/$p.1.gz" | grep -q "^\.SH FILES$" ||
    fail "$p.1 has no FILES section"
  [[ "$(head -n1 "$work/root/usr/share/zsh/site-functions/_$p")" == "#compdef $p" ]] ||
    fail "_$p is not a zsh completion"
done

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, Depends: $depends"
