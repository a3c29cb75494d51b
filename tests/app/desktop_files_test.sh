#!/usr/bin/env bash
# The desktop files as a desktop and a software centre read them: the .desktop entry passes
# desktop-file-validate and offers to open raw disk images (the type the system's MIME database
# gives *.img), the AppStream metainfo passes appstreamcli validate and both are named after the
# application's id, and cmake --install puts both and the icon in every hicolor size (16 to 256,
# each PNG of its size) plus the SVG.
# Usage: desktop_files_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

id=org.kavrin.kavrin
out=$(desktop-file-validate "$src/app/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
out=$(appstreamcli validate --no-net --pedantic "$build/app/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
grep -q "<id>$id</id>" "$build/app/$id.metainfo.xml" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$build/app/$id.metainfo.xml" ||
  fail "the metainfo does not launch $id.desktop"
grep -q '<url type="homepage">http' "$build/app/$id.metainfo.xml" || fail "the metainfo has no homepage"
[ "$(grep -c '<image>http.*\.png</image>' "$build/app/$id.metainfo.xml")" -ge 1 ] || fail "the metainfo has no screenshot"
grep -q '^MimeType=.*application/x-raw-disk-image;' "$src/app/$id.desktop" || fail "the desktop entry opens no raw disk image"
grep -q '^Exec=kavrin %f$' "$src/app/$id.desktop" || fail "the desktop entry does not pass the file"
# What the system's MIME database calls a .img file is what the entry offers to open.
mime=/usr/share/mime/packages/freedesktop.org.xml
if [ -f "$mime" ]; then
  img_type=$(awk '/<mime-type type=/ { match($0, /type="[^"]*"/); t = substr($0, RSTART + 6, RLENGTH - 7) }
                  /<glob pattern="\*\.img"/ { print t }' "$mime" | head -n 1)
  [ -n "$img_type" ] || fail "the MIME database names no type for *.img"
  grep -q "^MimeType=.*$img_type;" "$src/app/$id.desktop" || fail "the desktop entry lacks $img_type, the type of *.img"
fi
for text in "$src/app/$id.desktop" "$build/app/$id.metainfo.xml"; do
  grep -q "exFAT" "$text" || fail "$text does not say exFAT"
done
grep -q '^GenericName=.*FAT.*exFAT' "$src/app/$id.desktop" || fail "GenericName does not say FAT and exFAT"

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
out=$(DESTDIR="$dest" cmake --install "$build" --prefix /usr 2>&1) || fail "cmake --install: $out"
share=$dest/usr/share
[ -f "$share/applications/$id.desktop" ] || fail "no installed desktop entry"
[ -f "$share/metainfo/$id.metainfo.xml" ] || fail "no installed metainfo"
out=$(appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" 2>&1) || fail "installed metainfo: $out"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/kavrin.png
  [ -f "$png" ] || fail "no icon of size $size"
  # The PNG header's width and height (big-endian 32-bit numbers, bytes 16 to 23).
  dims=$(od --endian=big -An -tu4 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "$size $size" ] || fail "icon $png is not ${size}x${size} (header: $dims)"
done
[ -f "$share/icons/hicolor/scalable/apps/kavrin.svg" ] || fail "no scalable icon"
grep -q '^Icon=kavrin$' "$share/applications/$id.desktop" || fail "the desktop entry names another icon"
echo ok
