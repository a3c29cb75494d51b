#!/usr/bin/env bash
# The desktop files as a desktop and a software centre read them: the .desktop entry passes
# desktop-file-validate, the AppStream metainfo passes appstreamcli validate, and cmake --install
# puts both and the icon in every hicolor size (16 to 256, each PNG of its size) plus the SVG.
# Usage: desktop_files_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

out=$(desktop-file-validate "$src/app/kavrin.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
out=$(appstreamcli validate --no-net --pedantic "$src/app/kavrin.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
out=$(DESTDIR="$dest" cmake --install "$build" --prefix /usr 2>&1) || fail "cmake --install: $out"
share=$dest/usr/share
[ -f "$share/applications/kavrin.desktop" ] || fail "no installed desktop entry"
[ -f "$share/metainfo/kavrin.metainfo.xml" ] || fail "no installed metainfo"
out=$(appstreamcli validate --no-net "$share/metainfo/kavrin.metainfo.xml" 2>&1) || fail "installed metainfo: $out"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/kavrin.png
  [ -f "$png" ] || fail "no icon of size $size"
  # The PNG header's width and height (big-endian 32-bit numbers, bytes 16 to 23).
  dims=$(od --endian=big -An -tu4 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "$size $size" ] || fail "icon $png is not ${size}x${size} (header: $dims)"
done
[ -f "$share/icons/hicolor/scalable/apps/kavrin.svg" ] || fail "no scalable icon"
grep -q '^Icon=kavrin$' "$share/applications/kavrin.desktop" || fail "the desktop entry names another icon"
echo ok
