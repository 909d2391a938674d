#!/bin/sh
# Filled in with the virtual device; for now lists the port table.
set -e
BUILD=${1:-build}
exec "$BUILD/tools/quillary-ports"
