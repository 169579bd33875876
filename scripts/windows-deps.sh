#!/usr/bin/env bash
# Builds the libraries of the Windows cross build that Debian does not
# package for MinGW-w64 (libcurl with Schannel, libxml2, libyaml, SQLite,
# utf8proc, GoogleTest) from Debian's source packages, as static libraries
# under <out>/prefix. The header-only libraries are copied from the
# machine's own packages (cpp-httplib from its source package). Skipped when <out>/prefix was built by this same
# script: the stamp holds the script's checksum.
#
#   scripts/windows-deps.sh <out>      e.g. build-win/deps
#   scripts/windows-deps.sh <out> <cache>
#       the build lies in <cache>/<checksum of its inputs>, shared by every
#       clone, and <out> is a link to it; another checksum, another folder.
#
# Sources come through a private apt configuration under <out>/apt with
# deb-src entries for the suites of the machine's own lists; the machine's
# apt configuration and lists are never changed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
ar=$host-gcc-ar-posix
# What the build is made of, whatever path the script is run by: this
# script, the toolchain file, the cross compiler, and the versions of the
# machine's packages of the same sources (Debian builds the -dev packages
# from the source packages fetched below, so a new version shows here) and
# of those whose headers are copied.
inputs() {
  cat "$0" "$here/cmake/mingw-w64.cmake"
  "$cc" --version 2>/dev/null | head -1
  dpkg-query -W libcurl4-openssl-dev libxml2-dev libyaml-dev libsqlite3-dev \
    libutf8proc-dev libcpp-httplib-dev libgtest-dev nlohmann-json3-dev \
    libfmt-dev 2>/dev/null
}
checksum=$(inputs | sha256sum | cut -c1-16)

if [[ $# -ge 2 ]]; then
  mkdir -p "$2/$checksum"
  cache=$(cd "$2/$checksum" && pwd)
  mkdir -p "$(dirname "$1")"
  [[ -L $1 || ! -e $1 ]] || rm -rf "$1"
  ln -sfn "$cache" "$1"
  out=$cache
  # Two clones building the same folder at once: one builds, one waits.
  exec 9>"$cache.lock"
  flock 9
else
  out=$(mkdir -p "$1" && cd "$1" && pwd)
fi
prefix=$out/prefix
stamp=$prefix/.built
if [[ -f $stamp && $(cat "$stamp") == "$checksum" ]]; then
  echo "windows-deps: $prefix is up to date"
  exit 0
fi

jobs=${JOBS:-2}
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
cflags=(-O2 -g0 -ffunction-sections -fdata-sections)
toolchain=$here/cmake/mingw-w64.cmake
log=$out/log
rm -rf "$prefix" "$out/work" "$log"
mkdir -p "$prefix/include" "$prefix/lib" "$out/work" "$log"

step() { echo "windows-deps: $*"; }

# --- sources ---------------------------------------------------------------
apt_dir=$out/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$apt_dir/src"
: >"$apt_dir/sources.list"
# One-line entries of sources.list(.d/*.list): each "deb" line as "deb-src".
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $f ]] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
done
# deb822 entries (*.sources): the same stanzas with Types: deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
apt_opts=(
  -q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)
packages=(curl libxml2 libyaml sqlite3 utf8proc cpp-httplib)
if ! ls "$apt_dir"/src/*.dsc >/dev/null 2>&1 ||
  [[ $(ls "$apt_dir"/src/*.dsc | wc -l) -lt ${#packages[@]} ]]; then
  step "fetching the source packages ${packages[*]}"
  apt-get "${apt_opts[@]}" update >"$log/apt-update.log" 2>&1 ||
    { cat "$log/apt-update.log" >&2; exit 1; }
  (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source --download-only \
    "${packages[@]}" >"$log/apt-source.log" 2>&1) ||
    { cat "$log/apt-source.log" >&2; exit 1; }
fi
for p in "${packages[@]}"; do
  dsc=$(ls "$apt_dir/src/${p}_"*.dsc | sort -V | tail -1)
  dpkg-source --no-check -x "$dsc" "$out/work/$p" >"$log/unpack-$p.log" 2>&1 ||
    { cat "$log/unpack-$p.log" >&2; exit 1; }
done

cmake_build() {
  local name=$1 src=$2
  shift 2
  step "building $name"
  nice cmake -S "$src" -B "$out/work/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_CXX_FLAGS="${cflags[*]}" \
    -DCMAKE_C_COMPILER_LAUNCHER="${launcher[*]}" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher[*]}" \
    "$@" >"$log/$name.log" 2>&1 &&
    nice cmake --build "$out/work/$name-build" -j "$jobs" >>"$log/$name.log" 2>&1 &&
    cmake --install "$out/work/$name-build" >>"$log/$name.log" 2>&1 ||
    { tail -40 "$log/$name.log" >&2; exit 1; }
}

# A few C files into one static library, without a build system.
cc_library() {
  local name=$1
  shift
  local objects=() args=() files=()
  for a in "$@"; do
    if [[ $a == *.c ]]; then files+=("$a"); else args+=("$a"); fi
  done
  step "building $name"
  mkdir -p "$out/work/$name-obj"
  for f in "${files[@]}"; do
    local o=$out/work/$name-obj/$(basename "${f%.c}").o
    nice "${launcher[@]}" "$cc" "${cflags[@]}" "${args[@]}" -c "$f" -o "$o" ||
      exit 1
    objects+=("$o")
  done
  "$ar" rcs "$prefix/lib/lib$name.a" "${objects[@]}"
}

# --- utf8proc --------------------------------------------------------------
cc_library utf8proc -DUTF8PROC_STATIC "$out/work/utf8proc/utf8proc.c"
cp "$out/work/utf8proc/utf8proc.h" "$prefix/include/"

# --- libyaml ---------------------------------------------------------------
yaml_src=$out/work/libyaml
cc_library yaml -DYAML_DECLARE_STATIC -DYAML_VERSION_MAJOR=0 \
  -DYAML_VERSION_MINOR=2 -DYAML_VERSION_PATCH=5 '-DYAML_VERSION_STRING="0.2.5"' \
  -I"$yaml_src/include" "$yaml_src"/src/*.c
cp "$yaml_src/include/yaml.h" "$prefix/include/"

# --- SQLite ----------------------------------------------------------------
# Debian's source is SQLite's source tree: its amalgamation is generated on
# this machine (tclsh and the host compiler), then cross-compiled. One long
# compile on one core: it runs beside the libraries below.
build_sqlite() {
  step "generating sqlite3.c"
  local sqlite_src=$out/work/sqlite3
  mkdir -p "$out/work/sqlite3-gen"
  (cd "$out/work/sqlite3-gen" && "$sqlite_src/configure" --disable-tcl \
    --disable-readline >"$log/sqlite3-gen.log" 2>&1 &&
    nice make -j "$jobs" sqlite3.c >>"$log/sqlite3-gen.log" 2>&1) ||
    { tail -40 "$log/sqlite3-gen.log" >&2; exit 1; }
  cc_library sqlite3 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0 -DSQLITE_OMIT_DEPRECATED \
    -DSQLITE_DEFAULT_FOREIGN_KEYS=1 "$out/work/sqlite3-gen/sqlite3.c"
  cp "$out/work/sqlite3-gen/sqlite3.h" "$out/work/sqlite3-gen/sqlite3ext.h" \
    "$prefix/include/"
}
build_sqlite &
sqlite_job=$!

# --- libxml2 ---------------------------------------------------------------
# No iconv and no ICU: libxml2's own encodings (UTF-8, UTF-16, ISO-8859-x,
# ASCII) serve the feeds; nothing that reads files or the network.
cmake_build libxml2 "$out/work/libxml2" \
  -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
  -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF \
  -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
  -DLIBXML2_WITH_ISO8859X=ON -DLIBXML2_WITH_THREADS=ON \
  -DLIBXML2_WITH_DEBUG=OFF -DLIBXML2_WITH_MEM_DEBUG=OFF \
  -DLIBXML2_WITH_RUN_DEBUG=OFF -DLIBXML2_WITH_CATALOG=OFF \
  -DLIBXML2_WITH_DOCB=OFF -DLIBXML2_WITH_LEGACY=OFF \
  -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_SCHEMATRON=OFF \
  -DLIBXML2_WITH_SCHEMAS=OFF -DLIBXML2_WITH_XINCLUDE=OFF \
  -DLIBXML2_WITH_XPTR=OFF -DLIBXML2_WITH_XPATH=OFF \
  -DLIBXML2_WITH_C14N=OFF -DLIBXML2_WITH_REGEXPS=OFF \
  -DLIBXML2_WITH_VALID=OFF -DLIBXML2_WITH_PATTERN=OFF \
  -DLIBXML2_WITH_READER=OFF -DLIBXML2_WITH_WRITER=OFF \
  -DLIBXML2_WITH_AUTOMATA=OFF -DLIBXML2_WITH_EXPR=OFF \
  -DLIBXML2_WITH_UNICODE=OFF -DLIBXML2_WITH_SAX1=ON

# --- libcurl ---------------------------------------------------------------
# HTTP(S) only, TLS from Windows (Schannel), gzip from the MinGW zlib. curl's
# own makefile for MinGW (lib/Makefile.mk) builds from its fixed Windows
# configuration, without the minutes of feature checks of a configure step.
step "building curl"
curl_src=$out/work/curl
curl_defs=(
  -DCURL_STATICLIB -DHTTP_ONLY -DCURL_DISABLE_LDAP -DCURL_DISABLE_LDAPS
  -DCURL_DISABLE_NTLM -DCURL_DISABLE_KERBEROS_AUTH
  -DCURL_DISABLE_NEGOTIATE_AUTH -DCURL_DISABLE_ALTSVC -DCURL_DISABLE_HSTS
  -DCURL_DISABLE_MQTT
)
# Flags from the environment: the makefile adds its own to them.
mkdir -p "$curl_src/lib/$host"
(cd "$curl_src/lib" && CFLAGS="${cflags[*]}" CPPFLAGS="${curl_defs[*]}" \
  nice make -f Makefile.mk -j "$jobs" CROSSPREFIX= CC="${launcher[*]} $cc" \
  AR="$ar" TRIPLET="$host" CFG=-schannel-sspi-zlib-ipv6 \
  ZLIB_PATH=/usr/$host libcurl.a \
  >"$log/curl.log" 2>&1) || { tail -40 "$log/curl.log" >&2; exit 1; }
cp "$curl_src/lib/libcurl.a" "$prefix/lib/"
mkdir -p "$prefix/include/curl"
cp "$curl_src"/include/curl/*.h "$prefix/include/curl/"

# --- GoogleTest (the Windows unit test binary) ------------------------------
cmake_build googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF \
  -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

# --- header-only libraries, as the machine's packages ship them -------------
step "copying header-only libraries"
cp -r /usr/include/nlohmann /usr/include/fmt "$prefix/include/"
# Debian's package splits cpp-httplib into a header and a shared library;
# its source keeps the header-only form, which the Windows tests use.
cp "$out/work/cpp-httplib/httplib.h" "$prefix/include/"

wait "$sqlite_job" || { echo "windows-deps: SQLite failed" >&2; exit 1; }
rm -rf "$out/work"
echo "$checksum" >"$stamp"
step "done: $prefix"
