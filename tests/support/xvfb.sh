# Sourced by the tests that drive the console on a virtual screen. Wants WORK
# (a directory of the test's own) and fail(), which console_session below
# gives; start_xvfb exports DISPLAY and leaves XVFB_PID for stop_xvfb, which
# the test's clean-up calls.

XVFB_PID=

# Polls `$@` every 0.1 s; gives up after 90 s, which only a hang takes, even
# on a loaded machine.
wait_for() {
  give_up=$(($(date +%s) + 90))
  until "$@"; do
    [ "$(date +%s)" -ge "$give_up" ] && return 1
    sleep 0.1
  done
}

# The window exists (and has a name) before it is mapped; clicks on it before
# then are lost. Leaves its geometry in $WORK/win.
window_up() {
  xwininfo -name "Quillary V2.0" >"$WORK/win" 2>/dev/null &&
    grep -q "Map State: IsViewable" "$WORK/win"
}

# Window-relative places of the fixed layout; call once the window is up.
read_geometry() {
  x0=$(sed -n 's/.*Absolute upper-left X: *//p' "$WORK/win")
  y0=$(sed -n 's/.*Absolute upper-left Y: *//p' "$WORK/win")
  w=$(sed -n 's/.*Width: *//p' "$WORK/win")
  h=$(sed -n 's/.*Height: *//p' "$WORK/win")
}
click() { xdotool mousemove "$((x0 + $1))" "$((y0 + $2))" click 1; }

# The list's popup is a window of its own: a click meant for it must wait until
# it is there, and the next click until it has gone. Qt ignores a click on a
# popup that opened only just before (within the double-click interval), so
# the item is clicked again for as long as the list stays open. Clicks on the
# window itself are handled in order. The popup is the console's only visible
# window besides the main one; $1 is the console's PID.
popups() {
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "Quillary V2.0" ] || echo "$id"
  done
}
list_open() { [ -n "$(popups "$1")" ]; }
list_closed() { [ -z "$(popups "$1")" ]; }
closed_soon() {
  n=0
  until list_closed "$1"; do
    n=$((n + 1))
    [ "$n" -gt 20 ] && return 1
    sleep 0.1
  done
}
# Opens the port list of console $1 and picks its first item.
choose_first_port() {
  click 130 48
  wait_for list_open "$1" || fail "the port list did not open"
  tries=0
  until click 130 49 && closed_soon "$1"; do
    tries=$((tries + 1))
    [ "$tries" -gt 15 ] && fail "the port list did not close (open: $(popups "$1"))"
  done
}

start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$WORK/display" 2>"$WORK/xvfb.err" &
  XVFB_PID=$!
  wait_for test -s "$WORK/display" || fail "Xvfb did not start"
  DISPLAY=":$(head -n 1 "$WORK/display")"
  export DISPLAY
}

stop_xvfb() {
  [ -n "$XVFB_PID" ] && kill -TERM "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
}

# For a test that runs the console (and maybe the virtual device) on a screen
# of its own: makes WORK, starts Xvfb, and on exit kills both and cleans up.
# fail() prints the console's stderr, after the test's fail_details() if it
# has one. Sets APP_PID and VDEV_PID empty for the test to fill.
console_session() {
  WORK=$(mktemp -d "/tmp/quillary-$1.XXXXXX")
  VDEV_PID=
  APP_PID=
  trap end_console_session EXIT
  start_xvfb
  unset QT_QPA_PLATFORM
}
fail() {
  echo "FAIL: $*"
  command -v fail_details >/dev/null 2>&1 && fail_details
  echo "--- console stderr"
  cat "$WORK/app.err" 2>/dev/null
  exit 1
}
end_console_session() {
  [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  [ -n "$VDEV_PID" ] && kill -TERM "$VDEV_PID" 2>/dev/null && wait "$VDEV_PID" 2>/dev/null
  stop_xvfb
  rm -rf "$WORK"
}
