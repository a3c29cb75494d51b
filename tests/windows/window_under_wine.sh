#!/usr/bin/env bash
# kavrin.exe under Wine on a private Xvfb screen, given a FAT32 image: its main window is found by
# its title and a screenshot of the screen is kept (window-under-wine.xwd in the build tree).
# Usage: window_under_wine.sh BUILD_DIR QT_WIN
set -euo pipefail
BUILD=$1 QT_WIN=$2
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
source "$(dirname "$0")/wine_env.sh"
WORK=$(mktemp -d)
TIMEOUT=120
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  tail -n 20 "$WORK/kavrin.log" >&2 2>/dev/null || true
  exit 1
}
# wait_until and start_xvfb, as the Linux window sessions use them.
source "$(dirname "$0")/../e2e/x_session.sh"

img="$WORK/card.img"
truncate -s 64M "$img"
mkfs.fat -F 32 -n KAVRIN "$img" >/dev/null
mmd -i "$img" ::/Music
for name in 中文歌.mp3 b.mp3 a.mp3; do
  echo "$name" > "$WORK/song"
  mcopy -i "$img" "$WORK/song" "::/Music/$name"
done

# -fbdir: the screen is also kept as an XWD image file, which is the screenshot.
start_xvfb -fbdir "$WORK"

wine "$BUILD/app/kavrin.exe" "$(winpath "$img")::/Music" >"$WORK/kavrin.log" 2>&1 &
app_pid=$!
main_window() { xdotool search --onlyvisible --name '^Kavrin.* V21\.09\.1$' 2>/dev/null | head -n 1; }
window_shown() { [ -n "$(main_window)" ]; }
wait_until "the main window titled \"Kavrin... V21.09.1\"" window_shown
sleep 3   # the start-up poll lists the folder
cp "$WORK/Xvfb_screen0" "$BUILD/window-under-wine.xwd"
# A drawn window has many colours; an empty screen has one or two.
colours=$(od -An -tu1 -v -j 4096 "$BUILD/window-under-wine.xwd" | tr -s ' ' '\n' | sort -u | wc -l)
[ "$colours" -gt 20 ] || fail "the screenshot shows nothing drawn ($colours byte values)"
echo "kavrin.exe under Wine: window $(main_window) found by its title; screenshot $BUILD/window-under-wine.xwd"
