#!/usr/bin/env bash
# Makes the Windows package kavrin-VERSION-win64.zip from a Windows build tree: kavrin.exe and
# kavrin-cli.exe, every DLL they need that is not part of Windows (found by following the DLL
# imports that objdump -p lists, through the Qt for Windows and the MinGW runtime folders), Qt's
# windows platform plugin, the translations and a README.
# Usage: package-windows.sh [BUILD_DIR] [OUT_DIR]   (defaults: build-win, the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-win}
OUT=${2:-$BUILD}
QT_WIN=$(sed -n 's/^KAVRIN_QT_WIN:PATH=//p' "$BUILD/CMakeCache.txt")
VERSION=$(sed -n 's/^project(Kavrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
OBJDUMP=x86_64-w64-mingw32-objdump
NAME="kavrin-$VERSION-win64"
# Where the DLLs that come with the program are; any other import must be one of Windows' own,
# which Wine (an implementation of them) has under the same name.
DLL_DIRS=("$QT_WIN/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib
          /usr/x86_64-w64-mingw32/bin)
WINE_DLLS=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir="$stage/$NAME"
mkdir -p "$dir/platforms" "$dir/translations"
# The programs without their debugging information (the build tree keeps it).
x86_64-w64-mingw32-strip -o "$dir/kavrin.exe" "$BUILD/app/kavrin.exe"
x86_64-w64-mingw32-strip -o "$dir/kavrin-cli.exe" "$BUILD/cli/kavrin-cli.exe"
cp "$QT_WIN/plugins/platforms/qwindows.dll" "$dir/platforms/"

imports() { "$OBJDUMP" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
find_dll() {   # prints the path of a DLL that comes with the program; nothing for a Windows one
  local name=$1 d f
  for d in "${DLL_DIRS[@]}"; do
    f=$(find "$d" -maxdepth 1 -iname "$name" 2>/dev/null | head -1)
    [ -n "$f" ] && { echo "$f"; return 0; }
  done
  if [ -n "$(find "$WINE_DLLS" -maxdepth 1 -iname "$name" 2>/dev/null | head -1)" ] \
     || [[ "${name,,}" == api-ms-win-* ]]; then
    return 0
  fi
  echo "package-windows.sh: $name, which the programs import, is neither shipped nor part of Windows" >&2
  return 1
}
# Follows the imports from the programs and the plugin until no new DLL turns up.
queue=("$dir/kavrin.exe" "$dir/kavrin-cli.exe" "$dir/platforms/qwindows.dll")
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    path=$(find_dll "$dll")
    if [ -n "$path" ]; then
      cp "$path" "$dir/"
      queue+=("$dir/$(basename "$path")")
    fi
  done < <(imports "$file")
done

# The window's English translation is built into kavrin.exe; the .qm file beside it is for
# translators and for checking what a build holds.
cp "$BUILD/app/translations/kavrin_en.qm" "$dir/translations/"
cp "$QT_WIN"/LICENSE.LGPL3 "$dir/"
cat > "$dir/README.txt" <<README
Kavrin $VERSION for Windows (64-bit)

Kavrin shows the songs of a folder on a FAT32 or exFAT USB stick or SD card in the order a car
stereo plays them (the order of the folder's directory entries), lets you arrange them and saves
that order by rewriting the folder's directory entries.

  kavrin.exe       the window
  kavrin-cli.exe   the same from the command line: kavrin-cli.exe --help

Unpack the folder anywhere on the computer (not on the stick you arrange) and start kavrin.exe.
Saving locks the drive's volume for a moment, which Windows allows administrators only: start
Kavrin with "Run as administrator" to save on a drive. Image files of cards (card.img) can be
arranged without administrator rights: kavrin-cli.exe songs C:\\cards\\card.img::/Music

Qt 5 is used under the GNU LGPL version 3 (LICENSE.LGPL3); its DLLs are shipped unchanged.
README
(cd "$dir" && find . -type f | sort > "$stage/files")
rm -f "$OUT/$NAME.zip"
(cd "$stage" && zip -qr -X "$NAME.zip" "$NAME")
mv "$stage/$NAME.zip" "$OUT/"
echo "$OUT/$NAME.zip: $(wc -l < "$stage/files") files"
