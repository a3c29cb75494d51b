#!/usr/bin/env bash
# Sets up, builds and runs the program on the demo card image (made when missing).
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the window `kavrin` opens on a working copy of the
# card. Without one, kavrin-cli runs the same job: it lists the card's songs in on-disk order,
# shows what a sort would do without writing, then strips the old number prefixes, sorts and
# numbers the songs on a working copy of the card, saying what each step changed, and checks the
# copy with fsck.fat. Set-up and build output goes to demo/build.log (shown when a step fails).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
LOG=demo/build.log
mkdir -p demo
: > "$LOG"

# Runs one set-up or build step with its output in the log; on failure shows the end of the log.
quietly() {
  if ! "$@" >>"$LOG" 2>&1; then
    echo "FAILED: $*" >&2
    echo "---- last lines of $LOG ----" >&2
    tail -n 60 "$LOG" >&2
    echo "---- (the whole output is in $LOG) ----" >&2
    exit 1
  fi
}

echo "Setting up and building (output in $LOG)..."
quietly bash scripts/setup.sh
quietly cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly bash scripts/make-demo-image.sh demo/card.img

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  quietly cmake --build "$BUILD" -j"$(nproc)" --target kavrin
  WORK=demo/card-work.img
  [ -e "$WORK" ] || cp demo/card.img "$WORK"
  echo "A display is available: starting the window on $WORK (delete it to start from the original card again)."
  exec "$BUILD/app/kavrin" "$WORK"
fi

quietly cmake --build "$BUILD" -j"$(nproc)" --target kavrin-cli kavrin
echo "Built. No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): the demo runs through kavrin-cli."

CLI="$BUILD/cli/kavrin-cli"
WORK=demo/card-work.img
cp demo/card.img "$WORK"
show() {
  echo
  echo "\$ kavrin-cli $*"
  "$CLI" "$@"
}
# A dry run: the order the command would save, nothing written.
would() {
  echo
  echo "\$ kavrin-cli --dry-run $*"
  echo "(dry run: nothing is written; the songs would be saved in this order)"
  "$CLI" --dry-run "$@" | sed 's/^/  would be: /'
}
# A writing command, then what it changed on the card: renamed songs, or the new order.
save() {
  local target=${*: -1}
  local before after
  mapfile -t before < <("$CLI" songs "$target")
  echo
  echo "\$ kavrin-cli $*"
  "$CLI" "$@"
  mapfile -t after < <("$CLI" songs "$target")
  local renamed=0 moved=0 i
  if [ "${#before[@]}" -ne "${#after[@]}" ]; then
    echo "  changed: ${#before[@]} songs before, ${#after[@]} after"
    return
  fi
  local sorted_before sorted_after
  sorted_before=$(printf '%s\n' "${before[@]}" | sort)
  sorted_after=$(printf '%s\n' "${after[@]}" | sort)
  if [ "$sorted_before" = "$sorted_after" ]; then
    for i in "${!after[@]}"; do
      [ "${before[$i]}" = "${after[$i]}" ] || moved=$((moved + 1))
    done
    echo "  changed: the order; $moved of ${#after[@]} songs are at a new place. The folder now plays:"
    for i in "${!after[@]}"; do
      printf '  %3d  %s\n' $((i + 1)) "${after[$i]}"
    done
  else
    for i in "${!after[@]}"; do
      if [ "${before[$i]}" != "${after[$i]}" ]; then
        echo "  renamed: ${before[$i]}  ->  ${after[$i]}"
        renamed=$((renamed + 1))
      fi
    done
    echo "  changed: $renamed of ${#after[@]} songs renamed, the order kept"
  fi
}

echo
echo "== The demo card: $WORK, a copy of demo/card.img; only the copy is written =="
show ls "$WORK"
show songs "$WORK"
echo
echo "== Dry runs: what a sort and stripping the numbers would save =="
would sort "$WORK"
would unnumber "$WORK"
echo
echo "== Saving: old numbers stripped, sorted by name, numbered =="
save unnumber "$WORK"
save sort "$WORK"
save number "$WORK"
show ls "$WORK"
show ls "$WORK::/Live 现场"
echo
echo "\$ fsck.fat -n $WORK"
if fsck_out=$(fsck.fat -n "$WORK" 2>&1); then
  echo "$fsck_out" | sed 's/^/  /'
  echo "fsck.fat found no errors: the saved card is a consistent FAT32 file system."
else
  echo "$fsck_out" | sed 's/^/  /'
  echo "fsck.fat found errors on $WORK (see above)." >&2
  exit 1
fi

cat <<SUMMARY

== Done ==
The result is $WORK (demo/card.img is left as it was). Look at it with
  $CLI ls $WORK
  mdir -i $WORK ::/          (mtools; the same on-disk order)
Open the window on it on a desktop (or run this script there; it then starts the window):
  $BUILD/app/kavrin $WORK
  $BUILD/app/kavrin --lang en $WORK     (English texts; --lang zh for Chinese)
A real USB stick or SD card: unmount it, then open its partition (read and write access needed):
  udisksctl unmount -b /dev/sdX1
  $BUILD/app/kavrin /dev/sdX1           (or: $CLI sort /dev/sdX1)
SUMMARY
