#!/bin/sh
# Recording survives a kill: the real console on a virtual screen records to a
# file with --log while auto-send talks to an echoing virtual device; once the
# file holds lines it is killed with SIGKILL, and every line in the file must
# be whole, an earlier session's line kept in front, at most the last one cut.
# usage: record_kill_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/../support/xvfb.sh"
BUILD=$1
console_session record-kill
LOG=$WORK/record.log
fail_details() {
  echo "--- record.log"
  cat "$LOG" 2>/dev/null
}

"$BUILD/tools/vdev/quillary-vdev" --echo --ports-dir "$WORK/ports" >"$WORK/vdev.out" 2>&1 &
VDEV_PID=$!
wait_for grep -q "^ready COM1" "$WORK/vdev.out" || fail "the virtual device is not ready"

printf 'earlier session\n' >"$LOG"
QUILLARY_PORTS=$WORK/ports "$BUILD/app/quillary" --log "$LOG" 2>"$WORK/app.err" &
APP_PID=$!
wait_for window_up || fail "the window did not appear"

# The fixed layout: the port list and its first item, "间隔1秒自动发送", then
# "发送" at the bottom-right corner.
read_geometry
choose_first_port "$APP_PID"
click 50 421
click "$((w - 43))" "$((h - 16))"

# Every second a sent line, and its echo as a received line and a spacer.
lines() { wc -l <"$LOG"; }
enough() { [ "$(lines)" -ge 13 ]; }
wait_for enough || fail "the recording did not grow to 12 lines"
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=

head -n 1 "$LOG" | grep -qx "earlier session" || fail "the earlier session's line is gone"
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}  [0-9]{2}.?[0-9]{2}.?[0-9]{2}-[0-9]{3}  '
whole="^($stamp(发送|接收):  ([0-9A-F]{2} )+| )\$"
# Whole lines are those ending in a line feed; after them at most a part of one.
bad=$(tail -n +2 "$LOG" | LC_ALL=C.UTF-8 grep -Evc "$whole")
[ "$bad" -le 1 ] || fail "$bad lines are not whole log lines"
if [ "$bad" -eq 1 ]; then
  [ -n "$(tail -c 1 "$LOG")" ] || fail "a line inside the file is not a whole log line"
fi
LC_ALL=C.UTF-8 grep -Eq "^${stamp}发送:  01 03 00 11 00 01 \$" "$LOG" || fail "no sent frame recorded"
LC_ALL=C.UTF-8 grep -Eq "^${stamp}接收:  01 " "$LOG" || fail "no echo recorded"
echo "PASS: $(($(lines) - 1)) lines recorded before the kill, all whole"
