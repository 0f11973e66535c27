#!/usr/bin/env bash
# The GTK backend's figures under a virtual X server: bridge round trip next to a bare WebKit message round
# trip, and start-up to the first loaded page next to a minimal WebKitGTK program.
# Usage: bench/gtk/run.sh <build folder>   (builds bench_gtk_bridge and bench_gtk_minimal there first)
set -euo pipefail
BUILD=${1:-build}
for t in bench_gtk_bridge bench_gtk_minimal; do
  [ -x "$BUILD/bin/$t" ] || { echo "bench/gtk: $BUILD/bin/$t is missing (cmake --build $BUILD --target $t)" >&2; exit 1; }
done
# WebKit's own messages go to stderr; the figures are the lines on stdout.
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$BUILD/bin/bench_gtk_bridge" --minimal "$BUILD/bin/bench_gtk_minimal"
