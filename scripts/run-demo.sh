#!/usr/bin/env bash
# Sets up, builds and runs the program on the demo card image (made when missing).
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the window `kavrin` opens on a working copy of the
# card. Without one, kavrin-cli runs the same job: it lists the card's songs in on-disk order,
# shows a sort without writing, then strips the old number prefixes, sorts and numbers the songs on
# a working copy of the card and shows the result.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
bash scripts/make-demo-image.sh demo/card.img

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build "$BUILD" -j"$(nproc)" --target kavrin
  WORK=demo/card-work.img
  [ -e "$WORK" ] || cp demo/card.img "$WORK"
  echo "A display is available: starting the window on $WORK (delete it to start from the original card again)."
  exec "$BUILD/app/kavrin" "$WORK"
fi

echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): running the demo through kavrin-cli instead."
cmake --build "$BUILD" -j"$(nproc)" --target kavrin-cli

CLI="$BUILD/cli/kavrin-cli"
WORK=demo/card-work.img
cp demo/card.img "$WORK"
show() {
  echo
  echo "\$ kavrin-cli $*"
  "$CLI" "$@"
}
echo
echo "== The demo card (a copy in $WORK is what gets saved) =="
show ls "$WORK"
show songs "$WORK"
show --dry-run sort "$WORK"
show --dry-run unnumber "$WORK"
echo
echo "== Saving: old numbers stripped, sorted by name, numbered =="
show unnumber "$WORK"
show sort "$WORK"
show number "$WORK"
show ls "$WORK"
show ls "$WORK::/Live 现场"
echo
echo "\$ fsck.fat -n $WORK"
fsck.fat -n "$WORK"
