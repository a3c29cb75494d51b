#!/usr/bin/env bash
# The Windows stage, after the Linux build and tests: cross-builds kavrin.exe, kavrin-cli.exe and
# their tests with mingw-w64 against the Qt for Windows, runs the tests under Wine (ctest) and
# makes the Windows package. The Qt for Windows is KAVRIN_QT_WIN, by default ../shared/qt5-mingw64
# beside the project; without it the stage is skipped. The window's translation and icons come
# from the Linux build (BUILD_DIR, default build).
set -euo pipefail
cd "$(dirname "$0")/.."
QT_WIN=${KAVRIN_QT_WIN:-$PWD/../shared/qt5-mingw64}
if [ ! -f "$QT_WIN/lib/cmake/Qt5/Qt5Config.cmake" ]; then
  echo "Windows stage skipped: no Qt for Windows at $QT_WIN (set KAVRIN_QT_WIN to its folder)"
  exit 0
fi
QT_WIN=$(cd "$QT_WIN" && pwd)
HOST=$(cd "${BUILD_DIR:-build}" && pwd)
BUILD=${WIN_BUILD_DIR:-build-win}
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DKAVRIN_QT_WIN="$QT_WIN" \
  -DKAVRIN_HOST_BUILD="$HOST" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
(cd "$BUILD" && ctest --output-on-failure)
bash scripts/package-windows.sh "$BUILD"
# The package holds every DLL its programs need: unpacked, kavrin-cli.exe runs under Wine with
# nothing else on Wine's DLL search path.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
version=$(sed -n 's/^project(Kavrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(cd "$unpacked" && unzip -q "$OLDPWD/$BUILD/kavrin-$version-win64.zip")
said=$(WINEPREFIX="$PWD/$BUILD/wine-prefix" WINEDEBUG=-all WINEPATH= \
  wine "$unpacked/kavrin-$version-win64/kavrin-cli.exe" --version | tr -d '\r')
echo "$said" | grep -q "$version" || { echo "the packaged kavrin-cli.exe does not run: $said" >&2; exit 1; }
echo "Windows package checked: kavrin-cli.exe from the zip says \"$said\""
