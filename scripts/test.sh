#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and
# runs every test headless through ctest. The exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARIDEV_WERROR=ON >/dev/null
cmake --build build/test
export QT_QPA_PLATFORM=offscreen
cd build/test
ctest --output-on-failure --timeout 600 "$@"
