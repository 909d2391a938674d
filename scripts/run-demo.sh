#!/bin/sh
# `make run`: the console beside a virtual Modbus device on COM1, in a ports
# directory of its own, so the machine's real ports stay out of it. The device
# is stopped when the console closes, whichever way it closes.
set -u
BUILD=${1:-build}
APP=$BUILD/app/quillary
VDEV=$BUILD/tools/vdev/quillary-vdev

say() { echo "run-demo: $*" >&2; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  say "no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and the console is a window."
  say "Run it from a desktop session (or under Xvfb: DISPLAY=:N after 'Xvfb :N &')."
  exit 1
fi
for program in "$APP" "$VDEV"; do
  [ -x "$program" ] || { say "$program is missing; 'make run' builds it"; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillary-demo.XXXXXX") || exit 1
PORTS=$WORK/ports
VDEV_PID=
APP_PID=

stop_all() {
  [ -n "$APP_PID" ] && kill -TERM "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  if [ -n "$VDEV_PID" ]; then
    kill -TERM "$VDEV_PID" 2>/dev/null
    wait "$VDEV_PID" 2>/dev/null
  fi
  APP_PID=
  VDEV_PID=
  rm -rf "$WORK"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# QUILLARY_VDEV_ARGS adds the device's own options, e.g. --echo or --trace.
# shellcheck disable=SC2086
"$VDEV" --port COM1 --ports-dir "$PORTS" ${QUILLARY_VDEV_ARGS:-} >"$WORK/vdev.out" &
VDEV_PID=$!
tries=0
until grep -q '^ready ' "$WORK/vdev.out" 2>/dev/null; do
  tries=$((tries + 1))
  if ! kill -0 "$VDEV_PID" 2>/dev/null || [ "$tries" -gt 100 ]; then
    say "the virtual device did not start"
    exit 1
  fi
  sleep 0.1
done
say "$(head -n 1 "$WORK/vdev.out"): a Modbus RTU slave 1 (holding register n reads 0x1000 + n)"

QUILLARY_PORTS=$PORTS "$APP" &
APP_PID=$!
wait "$APP_PID"
status=$?
APP_PID=
exit "$status"
