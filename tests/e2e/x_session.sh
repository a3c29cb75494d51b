# Shared by the end-to-end window tests (sourced): waiting, a private Xvfb, and the real program
# started in it with a private home. The test script defines fail() and sets WORK, APPLOG, TIMEOUT,
# xvfb_pid and app_pid (empty) before using these.

# wait_until WHAT COMMAND...: polls COMMAND until it succeeds; fails the step after $TIMEOUT seconds or
# as soon as the program has ended.
wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + TIMEOUT))
  until "$@"; do
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
      fail "the program ended while waiting for: $what"
    fi
    [ $SECONDS -lt $deadline ] || fail "timed out after ${TIMEOUT}s waiting for: $what"
    sleep 0.1
  done
}

# start_xvfb [XVFB OPTIONS...]: a 1400x900 screen on a free display; exports DISPLAY, sets xvfb_pid.
start_xvfb() {
  # -displayfd: the server picks a free display number and writes it once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1400x900x24 "$@" -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  xvfb_pid=$!
  display_ready() {
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(tail -n 5 "$WORK/xvfb.log")"
    grep -q '^[0-9][0-9]*$' "$WORK/display"
  }
  wait_until "Xvfb to report its display number" display_ready
  export DISPLAY=":$(cat "$WORK/display")"
}

# start_kavrin KAVRIN ARGS...: the program on that display, in its own working folder, with a
# private home ($WORK/home, settings in $WORK/home/.config); its output goes to $APPLOG; sets app_pid.
start_kavrin() {
  mkdir -p "$WORK/home/.config" "$WORK/runtime" "$WORK/cwd"
  chmod 700 "$WORK/runtime"
  (
    cd "$WORK/cwd"
    export QT_QPA_PLATFORM=xcb HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
           XDG_DATA_HOME="$WORK/home/.local/share" XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/runtime"
    unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_AUTO_SCREEN_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
    exec "$@"
  ) >"$APPLOG" 2>&1 &
  app_pid=$!
}

# The main window's id, once it is shown.
main_window() { xdotool search --onlyvisible --name '^Kavrin（Trevando） V21\.09\.1$' 2>/dev/null | head -n 1; }
window_shown() { [ -n "$(main_window)" ]; }
