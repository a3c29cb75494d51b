#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link that Debian ships for Linux only: jsoncpp,
# TagLib, LZ4 and libjpeg-turbo, each from Debian's own source package (apt-get source
# through a private deb-src list, so the machine's apt setup is left as it is), with the mingw-w64
# toolchain file, installed into PREFIX. A library already in PREFIX is not built again.
# Usage: build-windows-deps.sh TOOLCHAIN_FILE WORK_DIR PREFIX
set -euo pipefail
TOOLCHAIN=$1 WORK=$2 PREFIX=$3
mkdir -p "$WORK" "$PREFIX"
WORK=$(cd "$WORK" && pwd) PREFIX=$(cd "$PREFIX" && pwd)

# deb-src entries for the suites the machine installs from.
APT="$WORK/apt"
mkdir -p "$APT/sources.list.d" "$APT/lists/partial"
src="$APT/sources.list.d/debian-src.sources"
if [ ! -s "$src" ]; then
  : > "$src"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Only Debian's own archives: their stanzas with deb turned into deb-src.
    awk 'BEGIN{RS=""; ORS="\n\n"} /Types:[^\n]*deb/ && /debian-archive-keyring/ {
           gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >> "$src"
  done
  if [ ! -s "$src" ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$APT/sources.list.d/debian-src.list"
    rm -f "$src"
  fi
fi
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT/sources.list.d"
          -o "Dir::State::Lists=$APT/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
fetched=0
fetch() {   # fetch PACKAGE: unpacks Debian's source into $WORK/src/PACKAGE-*, prints its folder
  local pkg=$1 dir
  dir=$(ls -d "$WORK/src/$pkg"-*/ 2>/dev/null | head -1 || true)
  if [ -z "$dir" ]; then
    if [ $fetched -eq 0 ]; then
      apt-get "${APT_OPTS[@]}" -qq update >&2
      fetched=1
    fi
    mkdir -p "$WORK/src"
    (cd "$WORK/src" && apt-get "${APT_OPTS[@]}" -qq source "$pkg" >&2)
    dir=$(ls -d "$WORK/src/$pkg"-*/ | head -1)
  fi
  echo "${dir%/}"
}
cmake_build() {   # cmake_build NAME SOURCE_DIR [cmake options...]
  local name=$1 srcdir=$2; shift 2
  [ -f "$PREFIX/.built-$name" ] && return 0
  echo "-- Cross-building $name for Windows" >&2
  rm -rf "$WORK/build-$name"
  cmake -S "$srcdir" -B "$WORK/build-$name" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DKAVRIN_WIN_DEPS="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" > "$WORK/build-$name.log" 2>&1 \
    || { tail -30 "$WORK/build-$name.log" >&2; return 1; }
  cmake --build "$WORK/build-$name" -j"${JOBS:-2}" >> "$WORK/build-$name.log" 2>&1 \
    && cmake --install "$WORK/build-$name" >> "$WORK/build-$name.log" 2>&1 \
    || { tail -30 "$WORK/build-$name.log" >&2; return 1; }
  touch "$PREFIX/.built-$name"
}

cmake_build jsoncpp "$(fetch libjsoncpp)" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF
# Header-only libraries: utfcpp (TagLib's UTF-8 code, which Debian keeps out of TagLib's source;
# the same headers serve every system: libutfcpp-dev) and cpp-httplib's original single header
# (Debian's binary package ships a compiled library instead).
if [ ! -f "$PREFIX/include/utf8/checked.h" ]; then
  mkdir -p "$PREFIX/include"
  cp -rL /usr/include/utf8.h /usr/include/utf8 "$PREFIX/include/"
fi
if [ ! -f "$PREFIX/httplib/httplib.h" ]; then
  http=$(fetch cpp-httplib)
  mkdir -p "$PREFIX/httplib"
  cp "$http/httplib.h" "$PREFIX/httplib/"
fi
cmake_build taglib "$(fetch taglib)" -DCMAKE_CXX_FLAGS="-I$PREFIX/include" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF \
  -DWITH_ZLIB=OFF -DENABLE_STATIC_RUNTIME=OFF
# LZ4 builds its static library with its own Makefile.
if [ ! -f "$PREFIX/.built-lz4" ]; then
  echo "-- Cross-building lz4 for Windows" >&2
  src=$(fetch lz4)
  make -C "$src/lib" -j"${JOBS:-2}" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar liblz4.a \
    > "$WORK/build-lz4.log" 2>&1 || { tail -30 "$WORK/build-lz4.log" >&2; exit 1; }
  mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  cp "$src/lib/liblz4.a" "$PREFIX/lib/"
  cp "$src/lib/lz4.h" "$src/lib/lz4hc.h" "$src/lib/lz4frame.h" "$PREFIX/include/"
  printf 'prefix=%s\nName: lz4\nDescription: LZ4 compression\nVersion: 1.9.4\nLibs: -L${prefix}/lib -llz4\nCflags: -I${prefix}/include\n' \
    "$PREFIX" > "$PREFIX/lib/pkgconfig/liblz4.pc"
  touch "$PREFIX/.built-lz4"
fi
cmake_build libjpeg "$(fetch libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF
