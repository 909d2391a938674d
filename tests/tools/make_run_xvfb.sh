#!/bin/sh
# The demo path under Xvfb, as a person would use it: the window appears, COM1
# is listed and answers the default frame with CRC-16, and closing the window
# stops the device, leaving no process and no link behind.
# usage: make_run_xvfb.sh SOURCE_DIR BUILD_DIR
set -u
. "$(dirname "$0")/../support/xvfb.sh"
SRC=$1
BUILD=$2
WORK=$(mktemp -d /tmp/quillary-xvfb-test.XXXXXX)
DEMO_PID=

fail() {
  echo "FAIL: $*"
  echo "--- demo output"
  cat "$WORK/demo.out" 2>/dev/null
  exit 1
}
cleanup() {
  [ -n "$DEMO_PID" ] && kill -TERM "$DEMO_PID" 2>/dev/null && wait "$DEMO_PID" 2>/dev/null
  stop_xvfb
  rm -rf "$WORK"
}
trap cleanup EXIT

start_xvfb

cd "$SRC" || fail "no source dir"
TMPDIR=$WORK QUILLARY_VDEV_ARGS=--trace sh scripts/run-demo.sh "$BUILD" >"$WORK/demo.out" 2>&1 &
DEMO_PID=$!

# The window exists (and has a name) before it is mapped; clicks on it before
# then are lost.
window_up() {
  xwininfo -name "Quillary V2.0" >"$WORK/win" 2>/dev/null &&
    grep -q "Map State: IsViewable" "$WORK/win"
}
wait_for window_up || fail "the window did not appear"
link=$(ls "$WORK"/quillary-demo.*/ports/COM1 2>/dev/null)
[ -L "$link" ] || fail "no COM1 link in the demo's ports directory"
grep -q "^run-demo: ready COM1 -> /dev/pts/" "$WORK/demo.out" || fail "no ready line"
vdev_pid=$(pgrep -P "$DEMO_PID" -x quillary-vdev)
app_pid=$(pgrep -P "$DEMO_PID" -x quillary)
[ -n "$vdev_pid" ] && [ -n "$app_pid" ] || fail "device or console not running"

# Window-relative positions of the fixed layout: the port list, then its
# first item, "CRC16校验", and "发送" at the bottom-right corner.
x0=$(sed -n 's/.*Absolute upper-left X: *//p' "$WORK/win")
y0=$(sed -n 's/.*Absolute upper-left Y: *//p' "$WORK/win")
w=$(sed -n 's/.*Width: *//p' "$WORK/win")
h=$(sed -n 's/.*Height: *//p' "$WORK/win")
click() { xdotool mousemove "$((x0 + $1))" "$((y0 + $2))" click 1; }
# The list's popup is a window of its own: a click meant for it must wait until
# it is there, and the next click until it has gone. Qt ignores a click on a
# popup that opened only just before (within the double-click interval), so
# the item is clicked again for as long as the list stays open. Clicks on the
# window itself are handled in order.
# The popup is the console's only visible window besides the main one.
popups() {
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "Quillary V2.0" ] || echo "$id"
  done
}
list_open() { [ -n "$(popups)" ]; }
list_closed() { [ -z "$(popups)" ]; }
closed_soon() {
  n=0
  until list_closed; do
    n=$((n + 1))
    [ "$n" -gt 20 ] && return 1
    sleep 0.1
  done
}
click 130 48
wait_for list_open || fail "the port list did not open"
tries=0
until click 130 49 && closed_soon; do
  tries=$((tries + 1))
  [ "$tries" -gt 15 ] && fail "the port list did not close (open: $(popups))"
done
click 50 262
click "$((w - 43))" "$((h - 16))"

answered() { grep -q "^\[01\]\[03\]\[02\]\[10\]\[11\]" "$WORK/demo.out"; }
wait_for answered || fail "the device never answered a frame from the window"
grep -q "^<01><03><00><11><00><01><D4><0F>$" "$WORK/demo.out" ||
  fail "the device did not get the default frame with its CRC"

kill -TERM "$app_pid"
wait "$DEMO_PID"
DEMO_PID=
kill -0 "$vdev_pid" 2>/dev/null && fail "the device outlived the console"
[ -e "$link" ] || [ -L "$link" ] && fail "the COM1 link is still there"
ls -d "$WORK"/quillary-demo.* >/dev/null 2>&1 && fail "the demo's directory is still there"
echo "PASS: window up, COM1 listed and answered, device stopped with the console"
