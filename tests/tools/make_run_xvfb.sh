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

wait_for window_up || fail "the window did not appear"
link=$(ls "$WORK"/quillary-demo.*/ports/COM1 2>/dev/null)
[ -L "$link" ] || fail "no COM1 link in the demo's ports directory"
grep -q "^run-demo: ready COM1 -> /dev/pts/" "$WORK/demo.out" || fail "no ready line"
vdev_pid=$(pgrep -P "$DEMO_PID" -x quillary-vdev)
app_pid=$(pgrep -P "$DEMO_PID" -x quillary)
[ -n "$vdev_pid" ] && [ -n "$app_pid" ] || fail "device or console not running"

# The fixed layout: the port list and its first item, "CRC16校验", and
# "发送" at the bottom-right corner.
read_geometry
choose_first_port "$app_pid"
click 50 262

# A loaded machine can hold the console between two bytes of a frame past the
# device's frame gap, and the device rightly drops the cut frame: a frame
# that got no answer for a while is sent again, a few times at most.
answered() { grep -q "^\[01\]\[03\]\[02\]\[10\]\[11\]" "$WORK/demo.out"; }
sends=0
until answered; do
  sends=$((sends + 1))
  [ "$sends" -gt 5 ] && fail "the device never answered a frame from the window"
  click "$((w - 43))" "$((h - 16))"
  polls=0
  until answered || [ "$polls" -ge 100 ]; do
    polls=$((polls + 1))
    sleep 0.1
  done
done
grep -q "^<01><03><00><11><00><01><D4><0F>$" "$WORK/demo.out" ||
  fail "the device did not get the default frame with its CRC"

kill -TERM "$app_pid"
wait "$DEMO_PID"
DEMO_PID=
kill -0 "$vdev_pid" 2>/dev/null && fail "the device outlived the console"
[ -e "$link" ] || [ -L "$link" ] && fail "the COM1 link is still there"
ls -d "$WORK"/quillary-demo.* >/dev/null 2>&1 && fail "the demo's directory is still there"
echo "PASS: window up, COM1 listed and answered, device stopped with the console"
