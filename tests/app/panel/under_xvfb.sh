#!/bin/sh
# Runs a window test program on a virtual screen of its own, as a real X
# client, instead of the offscreen platform.
# usage: under_xvfb.sh PROGRAM [ARGS...]
set -u
. "$(dirname "$0")/../../support/xvfb.sh"
WORK=$(mktemp -d /tmp/quillary-xvfb.XXXXXX)
fail() {
  echo "FAIL: $*"
  cat "$WORK/xvfb.err" 2>/dev/null
  exit 1
}
cleanup() {
  stop_xvfb
  rm -rf "$WORK"
}
trap cleanup EXIT
start_xvfb
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/xcb_leaks.supp"
export LSAN_OPTIONS
QT_QPA_PLATFORM=xcb "$@"
