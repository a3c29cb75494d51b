#!/usr/bin/env bash
# End-to-end window test: the real kavrin program on a FAT32 card image, under its own Xvfb, driven as
# a person would drive it, with real pointer drags and key presses (xdotool):
#   1. drag one song from the left table into the empty front list,
#   2. drag a song of the left table below another one,
#   3. click 保存, first answer the question with Escape (nothing may change), then save for real,
#   4. read the image back with mtools: exact on-disk order, fsck.fat -n clean, every file's bytes unchanged.
# Rows and buttons are found on the screen itself: Xvfb keeps its screen in an XWD file (-fbdir) that
# fbprobe reads. The program is not changed for the test.
#
# usage: drag_and_save.sh KAVRIN FBPROBE
# Exit status 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail

KAVRIN=${1:?usage: drag_and_save.sh KAVRIN FBPROBE}
PROBE=${2:?usage: drag_and_save.sh KAVRIN FBPROBE}
KAVRIN=$(readlink -f -- "$KAVRIN") PROBE=$(readlink -f -- "$PROBE")   # the program runs in its own folder
SKIP=77
TIMEOUT=20          # seconds for every wait on something observable
STEP_DELAY=0.05     # pause between the pointer moves of a drag

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit $SKIP
  fi
done
for tool in mkfs.fat mcopy mmd mdir fsck.fat cmp; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-e2e.XXXXXX")
IMG=$WORK/card.img
FBFILE=$WORK/Xvfb_screen0
APPLOG=$WORK/kavrin.log
xvfb_pid=""
app_pid=""
step="start"
passed=0

cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ "$passed" = 1 ]; then
    rm -rf "$WORK"
  else
    echo "work folder kept for inspection: $WORK (screen-at-failure.xwd: the screen as an XWD image; kavrin.log: the program's output)" >&2
  fi
}
trap cleanup EXIT

fail() {
  echo "FAILED at step \"$step\": $*" >&2
  # Xvfb removes its screen file when it ends; keep a copy of what the screen showed.
  [ -s "$FBFILE" ] && cp "$FBFILE" "$WORK/screen-at-failure.xwd"
  if [ -s "$APPLOG" ]; then
    echo "--- last lines of the program's output ---" >&2
    tail -n 25 "$APPLOG" >&2
  fi
  exit 1
}

# wait_until, start_xvfb, start_kavrin, main_window
source "$(dirname "$0")/x_session.sh"

log_count() { grep -cF -- "$1" "$APPLOG" || true; }
log_has() { grep -qF -- "$1" "$APPLOG"; }

export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

# ---------------------------------------------------------------------------------------------------
step="make the card image"
mkdir -p "$WORK/files/extra" "$WORK/back"
# Distinct content and sizes (several clusters each), so that a mixed-up or damaged file shows.
i=0
for name in Bravo.mp3 晴天.mp3 Alpha.flac Delta.mp3 Echo.wma cover.jpg extra/inside.mp3; do
  i=$((i + 1))
  { printf '%s\n' "$name"; head -c $((2500 + i * 731)) /dev/urandom; } >"$WORK/files/$name"
done
truncate -s 64M "$IMG"
mkfs.fat -F 32 -n KAVRINE2E "$IMG" >/dev/null || fail "mkfs.fat failed"
# On-disk order: the sub-folder and cover.jpg stand between songs, so that the save has to move them.
mcopy -i "$IMG" "$WORK/files/Bravo.mp3" ::/ || fail "mcopy Bravo.mp3"
mmd -i "$IMG" ::/extra || fail "mmd extra"
mcopy -i "$IMG" "$WORK/files/extra/inside.mp3" ::/extra/ || fail "mcopy extra/inside.mp3"
for name in 晴天.mp3 cover.jpg Alpha.flac Delta.mp3 Echo.wma; do
  mcopy -i "$IMG" "$WORK/files/$name" ::/ || fail "mcopy $name"
done
initial_order=$'::/Bravo.mp3\n::/extra/\n::/晴天.mp3\n::/cover.jpg\n::/Alpha.flac\n::/Delta.mp3\n::/Echo.wma'
[ "$(mdir -b -i "$IMG" ::/)" = "$initial_order" ] || fail "the fixture's on-disk order is not as written"
# The left table shows the songs in on-disk order: Bravo, 晴天, Alpha, Delta, Echo.

# ---------------------------------------------------------------------------------------------------
step="start Xvfb"
start_xvfb -fbdir "$WORK"
[ -s "$FBFILE" ] || fail "Xvfb wrote no screen file in $WORK"
read -r screen_w screen_h < <(xdotool getdisplaygeometry) || fail "xdotool cannot reach $DISPLAY"

# ---------------------------------------------------------------------------------------------------
step="start kavrin"
# --debug keeps the update check on 127.0.0.1 and prints the diagnostics this test waits for;
# --lang zh shows the Chinese texts this test looks for.
start_kavrin "$KAVRIN" --debug --lang zh "$IMG"

wait_until "the main window to appear" window_shown
WID=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WID")"   # WINDOW, X, Y, WIDTH, HEIGHT, SCREEN
win_x=$X win_y=$Y win_w=$WIDTH win_h=$HEIGHT
# Without a window manager the window is not maximized: it keeps its own size at the top left.
[ $((win_x + win_w)) -le "$screen_w" ] && [ $((win_y + win_h)) -le "$screen_h" ] ||
  fail "the window (${win_w}x${win_h} at $win_x,$win_y) does not fit on the ${screen_w}x${screen_h} screen"
# The pointer is drawn into the screen image: it is parked outside the window before the screen is read.
park_x=$((screen_w - 10)) park_y=$((screen_h - 10))
[ $((win_x + win_w)) -lt "$park_x" ] || [ $((win_y + win_h)) -lt "$park_y" ] ||
  fail "no room outside the window to park the pointer"
# pointer_to X Y: moves the pointer and waits until it is there (mousemove --sync stalls for seconds
# when the pointer is already in place, so that case is left out).
pointer_to() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" = "$1" ] && [ "$Y" = "$2" ] || xdotool mousemove --sync "$1" "$2"
}
park_pointer() { pointer_to "$park_x" "$park_y"; }
park_pointer

# ---------------------------------------------------------------------------------------------------
# Reading the screen.
GRID=d4d4d4     # grid line between two rows
BORDER=808080   # the tables' 1 px gray border
FOCUS=167be0    # the focused table's 3 px blue border
probe_y=$((win_y + win_h * 6 / 10))   # a line through the lower part of both tables

# find_tables: sets lx0 lx1 rx0 rx1, the inner x ranges of the left and the right table: the two
# long white runs across the window at probe_y (the rows end above it or are white there too).
find_tables() {
  local runs
  runs=$("$PROBE" "$FBFILE" runs "$win_x" "$probe_y" $((win_x + win_w - 1)) "$probe_y" |
         awk '$3 == "ffffff" && $2 - $1 >= 200 { print $1, $2 }') || return 1
  [ "$(printf '%s\n' "$runs" | grep -c .)" -eq 2 ] || return 1
  read -r lx0 lx1 rx0 rx1 <<<"$(printf '%s\n' "$runs" | tr '\n' ' ')"
}

# grid_lines X: the y of every grid line between the table borders above and below probe_y, along the
# vertical line X near a table's right edge (past the names, so no text is crossed). Each row has its
# grid line at its bottom, so their number is the row count.
grid_lines() {
  "$PROBE" "$FBFILE" runs "$1" "$win_y" "$1" $((win_y + win_h - 1)) |
    awk -v mid="$probe_y" -v grid="$GRID" -v border="$BORDER" -v focus="$FOCUS" '
      { s[NR] = $1; e[NR] = $2; c[NR] = $3; if ($1 <= mid && mid <= $2) m = NR }
      END {
        if (!m) exit 1
        for (top = m; top >= 1 && c[top] != border && c[top] != focus; top--) ;
        for (bottom = m; bottom <= NR && c[bottom] != border && c[bottom] != focus; bottom++) ;
        if (top < 1 || bottom > NR) exit 1
        for (i = top + 1; i < bottom; i++) if (c[i] == grid) print s[i]
      }'
}

# rows_are LEFT RIGHT: the left table shows LEFT rows and the right table RIGHT rows; sets lgrid and
# rgrid to the grid lines found.
rows_are() {
  park_pointer
  find_tables || return 1
  lgrid=$(grid_lines $((lx1 - 12))) || return 1
  rgrid=$(grid_lines $((rx1 - 12))) || return 1
  [ "$(printf '%s' "$lgrid" | grep -c .)" -eq "$1" ] && [ "$(printf '%s' "$rgrid" | grep -c .)" -eq "$2" ]
}

# row_center GRIDLINES N: the y in the middle of row N (0-based), one row pitch above its grid line.
row_center() { printf '%s\n' "$1" | sed -n "$(($2 + 1))p" | awk -v p="$pitch" '{ print $1 - int(p / 2) }'; }

# is_selected X Y: the pixel shows a selected row (the style's blue, active or inactive), not white.
is_selected() {
  local start end colour
  read -r start end colour < <("$PROBE" "$FBFILE" runs "$1" "$2" "$1" "$2") || return 1
  [ $((16#${colour:4:2} - 16#${colour:0:2})) -ge 60 ]
}

# drag X0 Y0 X1 Y1 WHAT SEL_X: press on (X0, Y0), check at (SEL_X, Y0) that the press selected the row
# there, move to (X1, Y1) in ten spaced steps, release, and wait for the drop to be handled.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 what=$5 sel_x=$6
  local drops_before i
  drops_before=$(log_count "::dropEvent(): end.")
  pointer_to "$x0" "$y0"
  xdotool mousedown 1
  wait_until "the press to select the row to drag ($what)" is_selected "$sel_x" "$y0"
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x0 + (x1 - x0) * i / 10)) $((y0 + (y1 - y0) * i / 10))
    sleep "$STEP_DELAY"
  done
  xdotool mouseup 1
  dropped() { [ "$(log_count "::dropEvent(): end.")" -gt "$drops_before" ]; }
  wait_until "the drop to be handled ($what)" dropped
}

# ---------------------------------------------------------------------------------------------------
step="wait for the songs in the left table"
wait_until "5 rows in the left table and none in the front list" rows_are 5 0
pitch=$(printf '%s\n' "$lgrid" | sed -n '1p;2p' | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }')
[ "$pitch" -ge 12 ] || fail "row pitch of $pitch px is too small to aim at a row"
grab_x=$((lx0 + (lx1 - lx0) / 3))   # inside the name column

# ---------------------------------------------------------------------------------------------------
step="drag Delta.mp3 (row 4) into the empty front list"
drag "$grab_x" "$(row_center "$lgrid" 3)" $(((rx0 + rx1) / 2)) "$probe_y" "Delta.mp3 to the front list" $((lx1 - 12))
wait_until "4 rows left and 1 in the front list" rows_are 4 1

# ---------------------------------------------------------------------------------------------------
step="drag Bravo.mp3 (row 1) below Alpha.flac (row 3) within the left table"
# Left table now: Bravo, 晴天, Alpha, Echo.
drag "$grab_x" "$(row_center "$lgrid" 0)" "$grab_x" "$(row_center "$lgrid" 2)" "Bravo.mp3 below Alpha.flac" $((lx1 - 12))
park_pointer
# The moved row stays selected at its new place, the third row: 晴天, Alpha, Bravo, Echo.
moved_row_selected() {
  park_pointer
  rows_are 4 1 && is_selected $((lx1 - 12)) "$(row_center "$lgrid" 2)" &&
    ! is_selected $((lx1 - 12)) "$(row_center "$lgrid" 0)"
}
wait_until "the moved row to be the selected third row of 4 in the left table" moved_row_selected

# ---------------------------------------------------------------------------------------------------
step="find the 保存 button"
# Its text is the only pure red in the top right part of the window.
read -r bx0 by0 bx1 by1 < <("$PROBE" "$FBFILE" bbox $((win_x + win_w * 3 / 4)) "$win_y" \
                             $((win_x + win_w - 1)) $((win_y + win_h / 5)) ff0000) ||
  fail "no red 保存 text in the top right part of the window"
save_x=$(((bx0 + bx1) / 2)) save_y=$(((by0 + by1) / 2))

# press_key_in WINDOW KEY: types KEY as the keyboard does (XTEST) into WINDOW, which must hold the
# input focus (the toolkit gives it to a modal box when it opens). Keys sent to a window with
# XSendEvent (xdotool key --window) are not used: an Escape sent so closed the box on its press, its
# release went to a window that no longer existed, and from then on every new box closed at once.
press_key_in() {
  focused_on() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
  focused_on "$1" || xdotool windowfocus --sync "$1" || fail "cannot give the input focus to window $1"
  wait_until "the input focus on window $1" focused_on "$1"
  xdotool key "$2"
}

question_box() { xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -n 1; }
question_shown() { [ -n "$(question_box)" ]; }
question_gone() { [ -z "$(question_box)" ]; }

# ---------------------------------------------------------------------------------------------------
step="click 保存 and cancel the question with Escape"
pointer_to "$save_x" "$save_y"
xdotool click 1
wait_until "the question box \"提示\"" question_shown
press_key_in "$(question_box)" Escape
canceled() { log_has "MainWindow::on_btnSave_clicked(): user canceled."; }
wait_until "the save to be canceled" canceled
log_has "saveToDisk begin" && fail "Escape on the question box started the save"
wait_until "the question box to close" question_gone
[ "$(mdir -b -i "$IMG" ::/)" = "$initial_order" ] || fail "the canceled save changed the card"

# ---------------------------------------------------------------------------------------------------
step="click 保存 and confirm with Return"
pointer_to "$save_x" "$save_y"
xdotool click 1
wait_until "the question box \"提示\"" question_shown
# The box's default button is 保存到U盘 (the toolkit makes the Yes button the default), so Return saves.
press_key_in "$(question_box)" Return
answered() { log_has "MainWindow::on_btnSave_clicked(): saveToDisk begin..." || [ "$(log_count "user canceled.")" -gt 1 ]; }
wait_until "an answer to the question box" answered
[ "$(log_count "user canceled.")" -le 1 ] || fail "Return on the question box pressed 取消: its default button is not 保存到U盘"

result_box() { xdotool search --onlyvisible --name '^保存(成功|失败)$' 2>/dev/null | head -n 1; }
result_shown() { [ -n "$(result_box)" ]; }
wait_until "the box \"保存成功\"" result_shown
box=$(result_box)
[ "$(xdotool getwindowname "$box")" = "保存成功" ] || fail "the save failed (box \"$(xdotool getwindowname "$box")\")"
press_key_in "$box" Return
reloaded() { log_has "MainWindow::on_btnSave_clicked(): reloadFileFromUDisk OK."; }
wait_until "the reload after the save" reloaded
# After the reload the left table lists all 5 songs again and the front list is empty.
wait_until "5 rows in the left table and an empty front list after the save" rows_are 5 0

# ---------------------------------------------------------------------------------------------------
step="read the card back"
expected_order=$'::/extra/\n::/Delta.mp3\n::/晴天.mp3\n::/Alpha.flac\n::/Bravo.mp3\n::/Echo.wma\n::/cover.jpg'
actual_order=$(mdir -b -i "$IMG" ::/) || fail "mdir cannot read the card"
if [ "$actual_order" != "$expected_order" ]; then
  fail "$(printf 'wrong on-disk order\nexpected:\n%s\nfound:\n%s' "$expected_order" "$actual_order")"
fi
[ "$(mdir -b -i "$IMG" ::/extra/)" = "::/extra/inside.mp3" ] || fail "the sub-folder's content changed"
fsck_out=$(fsck.fat -n "$IMG" 2>&1) || fail "$(printf 'fsck.fat -n reports problems:\n%s' "$fsck_out")"
for name in Bravo.mp3 晴天.mp3 Alpha.flac Delta.mp3 Echo.wma cover.jpg extra/inside.mp3; do
  rm -f "$WORK/back/file"
  mcopy -n -i "$IMG" "::/$name" "$WORK/back/file" || fail "cannot read $name back"
  cmp -s "$WORK/files/$name" "$WORK/back/file" || fail "the content of $name changed"
done

# ---------------------------------------------------------------------------------------------------
step="close the program"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
passed=1
echo "PASSED: drags, save and the card's new order checked"
