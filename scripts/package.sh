#!/usr/bin/env bash
# Builds the Debian package kavrin_<version>_<arch>.deb with Debian's compiler and linker flags,
# then checks it with lintian (fails on errors; warnings are printed) and checks its desktop entry and
# AppStream metainfo as a desktop reads them. The package is built without server requests.
# Usage: scripts/package.sh            (package in dist/, build in build-package/)
#        BUILD_DIR=... OUT_DIR=... scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build-package}
OUT=${OUT_DIR:-dist}

# Debian's flags, hardening included (fortified functions, stack protector, relro, bindnow).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"

# A distribution's package asks no server for anything: no new-version check, no advertisement.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DKAVRIN_BUILD_TESTS=OFF -DKAVRIN_SERVER_REQUESTS=OFF ${CMAKE_ARGS:-}
cmake --build "$BUILD" -j"$(nproc)"
mkdir -p "$OUT"
cpack --config "$BUILD/CPackConfig.cmake" -B "$OUT"
rm -rf "$OUT/_CPack_Packages"

deb=$(ls -t "$OUT"/kavrin_*_"$(dpkg --print-architecture)".deb | head -n1)
echo "Checking $deb with lintian"
lintian --fail-on error --display-level ">=pedantic" "$deb"
bash tests/package/check_package_files.sh "$deb" --no-server-requests
echo "Built $deb"
