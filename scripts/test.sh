#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and
# runs every test headless through ctest. The exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARIDEV_WERROR=ON >/dev/null
cmake --build build/test
# The programs once more with Debian's build flags (fortification, hardening),
# warnings as errors: what a distribution's build would warn about fails here.
(
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  export DEB_CPPFLAGS_MAINT_APPEND="-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3"  # as debian/rules
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B build/debian-flags -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DZARIDEV_WERROR=ON >/dev/null
  cmake --build build/debian-flags
)
export QT_QPA_PLATFORM=offscreen
cd build/test
ctest --output-on-failure --timeout 600 "$@"
