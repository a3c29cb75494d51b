#!/usr/bin/env bash
# Runs a window test program on its own Xvfb (a real X display) with the toolkit's X11 platform.
# Skipped (77) without Xvfb, or without xdotool when NEEDS_XDOTOOL=1.
# Usage: xvfb_run.sh TEST_PROGRAM [ARGS...]
set -euo pipefail
PROGRAM=$(readlink -f -- "${1:?usage: xvfb_run.sh TEST_PROGRAM [ARGS...]}")
shift
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed (scripts/setup.sh installs it)"; exit 77; }
if [ "${NEEDS_XDOTOOL:-0}" = 1 ] && ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: xdotool is not installed (scripts/setup.sh installs it)"
  exit 77
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-xvfb.XXXXXX")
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
"$PROGRAM" "$@"
