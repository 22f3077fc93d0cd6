#!/usr/bin/env bash
# Window benchmark (offscreen): the replace run through the real window
# against a do-nothing port, and listing plus first paint of 100,000 files
# against the engine's Refresh alone; ratios printed.
#
#   bench/window_bench.sh             (REPEAT=3 by default)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cmake --build build/bench --target window_bench >/dev/null
need_lines
runtime=$(mktemp -d) && chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen build/bench/bench/window_bench "$data" "${REPEAT:-3}"
rm -rf "$runtime"
