#!/usr/bin/env bash
# Runs the screenshot test on its own Xvfb (a real X display with the CJK font): the window in
# English and in Chinese, saved as screenshot-en.png and screenshot-zh.png in
# $KAVRIN_SCREENSHOT_DIR (default: the current folder). Skipped (77) without Xvfb.
# Usage: screenshots.sh TEST_PROGRAM
set -euo pipefail
PROGRAM=$(readlink -f -- "${1:?usage: screenshots.sh TEST_PROGRAM}")
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed (scripts/setup.sh installs it)"; exit 77; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-shots.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$WORK/display" ] && break
  sleep 0.1
done
[ -s "$WORK/display" ] || { echo "FAILED: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$WORK/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_AUTO_SCREEN_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
"$PROGRAM"
