#!/bin/sh
# Recording into a FIFO nobody reads: `quillary --log FIFO` on a virtual
# screen must not wait for a reader in its open. One box says why, and once
# it is answered the window comes up; the FIFO is never written.
# usage: record_fifo_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/../support/xvfb.sh"
BUILD=$1
console_session record-fifo
FIFO=$WORK/nobody.fifo

# A port to list, so that the only box is the recording's.
"$BUILD/tools/vdev/quillary-vdev" --ports-dir "$WORK/ports" >"$WORK/vdev.out" 2>&1 &
VDEV_PID=$!
wait_for grep -q "^ready COM1" "$WORK/vdev.out" || fail "the virtual device is not ready"

mkfifo "$FIFO" || fail "no FIFO"
QUILLARY_PORTS=$WORK/ports "$BUILD/app/quillary" --log "$FIFO" 2>"$WORK/app.err" &
APP_PID=$!

# The box is the console's visible window named just "Quillary".
box() {
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "Quillary" ] && echo "$id" && return 0
  done
  return 1
}
box_up() { box >/dev/null; }
box_gone() { ! box_up; }
wait_for box_up || fail "no box about the FIFO (the open waits for a reader?)"
kill -0 "$APP_PID" 2>/dev/null || fail "the console ended"

# Answered with Enter, as a user would; tried again until it has gone.
tries=0
until box_gone; do
  id=$(box) && xdotool windowfocus --sync "$id" key Return 2>/dev/null
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "the box did not go"
  sleep 0.1
done
wait_for window_up || fail "the window did not appear after the box"
kill -0 "$APP_PID" 2>/dev/null || fail "the console ended"
echo "PASS: one box about the FIFO, then the window"
