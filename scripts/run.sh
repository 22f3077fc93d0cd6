#!/usr/bin/env bash
# Installs what is missing, builds the tool (Release, without the tests)
# and starts it. Arguments are handed to the tool (for example: minimized).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --target do-zaridev zaridev
exec build/release/app/do-zaridev "$@"
