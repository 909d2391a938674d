#!/bin/sh
# SIGTERM ends the real console cleanly on a virtual screen: with a port open
# (on the virtual device's pty) the lock it wrote is gone afterwards and the
# line has the settings it had before the console opened it; while the
# start-up box is up, the box does not keep the program alive. Both end with
# status 143 (128 + SIGTERM).
# usage: quit_signal_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/../support/xvfb.sh"
BUILD=$1
console_session quit-signal
# Ended, whether or not reaped yet: `wait` alone could hang for good.
ended() { ! [ -e "/proc/$APP_PID" ] || grep -q '^[0-9]* (.*) Z' "/proc/$APP_PID/stat"; }
# Sends SIGTERM to the console and leaves its exit status in $status.
terminate() {
  kill -TERM "$APP_PID" || fail "the console was gone before the signal"
  wait_for ended || fail "the console did not end after SIGTERM"
  wait "$APP_PID"
  status=$?
  APP_PID=
}

# Ending normally, an ASan build's console has its leaks checked; on a
# display Qt's D-Bus library leaves one of its own behind.
printf 'leak:libdbus-1.so\n' >"$WORK/lsan.supp"
LSAN_OPTIONS="suppressions=$WORK/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

# The start-up box: no ports at all.
mkdir "$WORK/none"
QUILLARY_PORTS=$WORK/none "$BUILD/app/quillary" 2>"$WORK/app.err" &
APP_PID=$!
box_up() { [ -n "$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null)" ]; }
wait_for box_up || fail "the start-up box did not appear"
terminate
[ "$status" -eq 143 ] || fail "the console ended with $status during its start-up box"

# A port open on the virtual device's pty.
"$BUILD/tools/vdev/quillary-vdev" --ports-dir "$WORK/ports" >"$WORK/vdev.out" 2>&1 &
VDEV_PID=$!
wait_for grep -q "^ready COM1" "$WORK/vdev.out" || fail "the virtual device is not ready"
line=$(readlink -f "$WORK/ports/COM1")
# The device leaves its end raw, as the console sets it: cooked settings
# show whether they come back.
stty -F "$line" sane || fail "cannot set $line"
before=$(stty -F "$line" -g)
lock=
for dir in /var/lock /run/lock; do
  if [ -z "$lock" ] && [ -w "$dir" ]; then
    lock="$(readlink -f "$dir")/LCK..$(echo "${line#/dev/}" | tr / _)"
  fi
done
# One left by a console killed outright while it had an earlier pty of this
# number: the pty is ours now, so the lock is stale.
if [ -n "$lock" ] && [ -e "$lock" ]; then
  rm -f "$lock" || lock=
fi

QUILLARY_PORTS=$WORK/ports "$BUILD/app/quillary" 2>"$WORK/app.err" &
APP_PID=$!
wait_for window_up || fail "the window did not appear"
read_geometry
choose_first_port "$APP_PID"
click 120 312 # "打开串口"
if [ -n "$lock" ]; then
  ours() { [ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$APP_PID" ]; }
  wait_for ours || fail "the open port wrote no lock $lock"
else
  echo "note: no lock folder is writable here; only the line's settings are checked"
fi
raw() { [ "$(stty -F "$line" -g)" != "$before" ]; }
wait_for raw || fail "the open port left the line's settings as they were"
terminate
[ "$status" -eq 143 ] || fail "the console ended with $status with a port open"
[ -n "$lock" ] && [ -e "$lock" ] && fail "the lock $lock was left behind"
[ "$(stty -F "$line" -g)" = "$before" ] ||
  fail "the line keeps the console's settings: $(stty -F "$line" -g), was $before"
echo "PASS: SIGTERM in the start-up box and with a port open, lock removed, line restored"
