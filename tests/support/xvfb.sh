# Sourced by the tests that drive the console on a virtual screen. Wants WORK
# (a directory of the test's own) and fail(); start_xvfb exports DISPLAY and
# leaves XVFB_PID for stop_xvfb, which the test's clean-up calls.

XVFB_PID=

# Polls `$@` every 0.1 s for up to 30 s.
wait_for() {
  n=0
  until "$@"; do
    n=$((n + 1))
    [ "$n" -gt 300 ] && return 1
    sleep 0.1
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
