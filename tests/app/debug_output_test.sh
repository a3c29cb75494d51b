#!/usr/bin/env bash
# The window's debug messages reach standard error only when asked for: with --debug, or when
# QT_LOGGING_RULES selects them; a plain start prints none of them, warnings still show.
# The real program runs on the offscreen platform with a private home until it has printed the
# warning about a bad --lang value and built its window, and is then ended.
# Usage: debug_output_test.sh KAVRIN
set -uo pipefail
kavrin=$1
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
pid=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# run NAME ARGS...: starts kavrin with ARGS (and the environment given before), waits until it
# warned about --lang and a second more (the window is up by then), ends it; its standard error
# is left in $work/NAME.err.
run() {
    local name=$1
    shift
    mkdir -p "$work/$name/home"
    chmod 700 "$work/$name"
    env HOME="$work/$name/home" XDG_CONFIG_HOME="$work/$name/home/.config" \
        XDG_DATA_HOME="$work/$name/home/.local/share" XDG_RUNTIME_DIR="$work/$name" \
        QT_QPA_PLATFORM=offscreen "$@" --lang xx "$work/no-such-card.img" \
        >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    local i
    for ((i = 0; i < 200; i++)); do
        grep -q -- "--lang takes zh or en" "$work/$name.err" && break
        kill -0 "$pid" 2>/dev/null || fail "$name: kavrin ended early: $(cat "$work/$name.err")"
        sleep 0.1
    done
    grep -q -- "--lang takes zh or en" "$work/$name.err" || fail "$name: no warning about --lang"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$name: kavrin ended early: $(cat "$work/$name.err")"
    kill "$pid"
    wait "$pid" 2>/dev/null
    pid=''
}

chmod 700 "$work"
# Debug messages name their class and operation ("MainWindow::...") or say that Kavrin started;
# warnings (the --lang one, the offscreen platform's) may show.
debug_lines() { grep -E "^Kavrin started|[A-Za-z]::[A-Za-z]|^FAT32:" "$1"; }
run plain "$kavrin"
! debug_lines "$work/plain.err" >/dev/null || fail "a plain start printed debug messages:
$(cat "$work/plain.err")"

run debug "$kavrin" --debug
grep -q "^Kavrin started\.\.\.$" "$work/debug.err" || fail "--debug printed no debug messages:
$(cat "$work/debug.err")"
grep -q "MainWindow::" "$work/debug.err" || fail "--debug printed no message of the window:
$(cat "$work/debug.err")"

QT_LOGGING_RULES="default.debug=true" run rules "$kavrin"
grep -q "^Kavrin started\.\.\.$" "$work/rules.err" || fail "QT_LOGGING_RULES printed no debug messages:
$(cat "$work/rules.err")"
echo ok
