#!/bin/sh
# Runs every benchmark and prints its figures. ROUNDTRIP_SECONDS shortens
# the auto-send soak (default 60); FLOOD_ARGS the flood's seconds (flood,
# window against cat, paced, idle; default 10 60 20 5); BUSY_PROCESSES sets
# the crowd of extra processes the open and start-up figures are taken among
# (default 5000); LONG_LOG_MIB the size of the log that outgrows the memory
# bound (default 4096, 0 leaves it out); INDEX_LINES the lines of the poller's
# log whose indexes are measured (default 200 million, about 4 GiB in $TMPDIR);
# NOTES_PAIRS the Modbus pairs logged with the view's notes on (default 1000000).
set -e
BUILD=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$BUILD/bench/receive_bench"
"$BUILD/bench/send_bench"
[ -x "$BUILD/bench/log/log_bench" ] && "$BUILD/bench/log/log_bench" "${LONG_LOG_MIB:-4096}"
[ -x "$BUILD/bench/log/log_index_bench" ] && "$BUILD/bench/log/log_index_bench" "${INDEX_LINES:-200000000}"
[ -x "$BUILD/bench/log/notes_bench" ] && "$BUILD/bench/log/notes_bench" "${NOTES_PAIRS:-1000000}"
[ -x "$BUILD/bench/log/pane_paint_bench" ] && "$BUILD/bench/log/pane_paint_bench"
[ -x "$BUILD/bench/flood/quillary-bench-flood" ] &&
  "$BUILD/bench/flood/quillary-bench-flood" ${FLOOD_ARGS:-10 60 20 5}
[ -x "$BUILD/bench/open/quillary-bench-open" ] &&
  "$BUILD/bench/open/quillary-bench-open" "${BUSY_PROCESSES:-5000}"
[ -x "$BUILD/bench/open/quillary-bench-startup" ] &&
  "$BUILD/bench/open/quillary-bench-startup" 32 "${BUSY_PROCESSES:-5000}"
[ -x "$BUILD/tests/platform/platform_line_wait_bench" ] &&
  "$BUILD/tests/platform/platform_line_wait_bench"
[ -x "$BUILD/bench/roundtrip/quillary-bench-roundtrip" ] &&
  "$BUILD/bench/roundtrip/quillary-bench-roundtrip" "${ROUNDTRIP_SECONDS:-60}"
exit 0
