#!/usr/bin/env bash
# End-to-end window test by keys alone: the real kavrin program on a FAT32 card image under its own
# Xvfb; F10 opens the menu bar, the arrow keys and Return choose another code page for 8.3 names,
# Alt+S opens the settings menu again and switches the new-version check off. Afterwards the
# settings file holds both choices (the advertisement left as it was), and the card is unchanged.
# Keys go in through XTEST (xdotool key), as a keyboard's do; no pointer is used.
#
# usage: settings_by_keys.sh KAVRIN
# Exit status 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail

KAVRIN=$(readlink -f -- "${1:?usage: settings_by_keys.sh KAVRIN}")
SKIP=77
TIMEOUT=20

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit $SKIP; }
done
for tool in mkfs.fat mcopy mdir; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-keys.XXXXXX")
# Named as people name files, and passed as the desktop entry passes it (%f: one argument, the path).
IMG="$WORK/My card 卡.img"
APPLOG=$WORK/kavrin.log
SETTINGS=$WORK/home/.config/KVR.conf
xvfb_pid="" app_pid="" step="start" passed=0

cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ "$passed" = 1 ]; then rm -rf "$WORK"; else echo "work folder kept for inspection: $WORK" >&2; fi
}
trap cleanup EXIT

fail() {
  echo "FAILED at step \"$step\": $*" >&2
  [ -s "$APPLOG" ] && { echo "--- last lines of the program's output ---" >&2; tail -n 25 "$APPLOG" >&2; }
  [ -f "$SETTINGS" ] && { echo "--- settings file ---" >&2; cat "$SETTINGS" >&2; }
  exit 1
}

# wait_until, start_xvfb, start_kavrin, main_window
source "$(dirname "$0")/x_session.sh"
log_has() { grep -qF -- "$1" "$APPLOG"; }
setting_is() { [ -f "$SETTINGS" ] && grep -qx -- "$1=$2" "$SETTINGS"; }

export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

step="make the card image"
truncate -s 40M "$IMG"
mkfs.fat -F 32 -n KEYS "$IMG" >/dev/null || fail "mkfs.fat failed"
for name in b.mp3 a.mp3; do
  echo "$name" >"$WORK/$name"
  mcopy -i "$IMG" "$WORK/$name" "::/$name" || fail "mcopy $name"
done
before=$(mdir -b -i "$IMG" ::/)

step="start Xvfb"
start_xvfb

step="start kavrin"
# --debug: the diagnostics this test waits for, and the update check kept on 127.0.0.1.
start_kavrin "$KAVRIN" --debug --lang zh "$IMG"
wait_until "the main window to appear" window_shown
WID=$(main_window)
loaded() { log_has "MainWindow::reloadFileFromUDisk(): end."; }
wait_until "the card's songs to be loaded" loaded
# Without a window manager nobody gives the window the focus: that is all xdotool does besides keys.
xdotool windowfocus --sync "$WID" || fail "cannot give the input focus to the main window"
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$WID" ]; }
wait_until "the input focus on the main window" focused

# The program's visible windows: the main window, and a menu while one is open.
windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -c . || true; }
menu_open() { [ "$(windows)" -gt 1 ]; }
menu_closed() { [ "$(windows)" -eq 1 ]; }

step="F10, then the code page menu: CP437"
xdotool key F10
wait_until "the settings menu to open on F10" menu_open
# The first entry is active: the code page menu; Right opens it at its first entry (CP936).
xdotool key Right
submenu_open() { [ "$(windows)" -gt 2 ]; }
wait_until "the code page menu to open" submenu_open
# CP936, CP950, CP932, CP949, CP437: four down.
xdotool key Down Down Down Down Return
wait_until "all menus to close" menu_closed
wait_until "the code page CP437 in the settings file" setting_is short_name_codepage CP437
reloaded() { [ "$(grep -cF "MainWindow::reloadFileFromUDisk(): end." "$APPLOG")" -ge 2 ]; }
wait_until "the folder to be read again in the new code page" reloaded

step="Alt+S, then the new-version check off"
xdotool key alt+s
wait_until "the settings menu to open on Alt+S" menu_open
# The code page menu, then (past the separator) the new-version check.
xdotool key Down Return
wait_until "the menu to close" menu_closed
wait_until "the new-version check off in the settings file" setting_is check_new_version false

step="close the program and read the settings file"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
setting_is short_name_codepage CP437 || fail "the code page is not kept"
setting_is check_new_version false || fail "the new-version check is not kept off"
! grep -q '^show_ads=false' "$SETTINGS" || fail "the advertisement was switched off too"
[ "$(mdir -b -i "$IMG" ::/)" = "$before" ] || fail "the card changed"
passed=1
echo "PASSED: settings menu by keys: code page and new-version check kept in $SETTINGS"
