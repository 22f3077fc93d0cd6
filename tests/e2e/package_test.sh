#!/usr/bin/env bash
# Builds the .deb from the build tree, unpacks it into a throw-away root and
# checks that everything lies where a Linux desktop looks for it, that the
# validators accept the desktop entry and the metainfo, and that the
# installed program finds its documentation.
#
#   tests/e2e/package_test.sh BUILD_DIR
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$tmp"/out/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no .deb made"; exit 1; }
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = do-zaridev ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.2.0 ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"

root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for f in usr/bin/do-zaridev usr/bin/zaridev usr/share/do-zaridev/QK.rtf \
  usr/share/applications/do-zaridev.desktop usr/share/metainfo/com.example.dozaridev.metainfo.xml \
  usr/share/man/man1/do-zaridev.1 usr/share/man/man1/zaridev.1; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for size in 16 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/do-zaridev.png
  [ -f "$icon" ] || { fail "missing icon $size"; continue; }
  [ "$(file -b "$icon" | grep -o "$size x $size")" = "$size x $size" ] || fail "icon $size: $(file -b "$icon")"
done
desktop-file-validate "$root/usr/share/applications/do-zaridev.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.example.dozaridev.metainfo.xml" >"$tmp/as.log" 2>&1 ||
  { cat "$tmp/as.log"; fail "appstreamcli validate"; }

# The installed program: its version offscreen, and its documentation found
# in ../share/do-zaridev from the executable.
version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/do-zaridev" --version) || fail "do-zaridev --version"
[ "$version" = "do-zaridev 1.2.0" ] || fail "version: $version"
[ "$("$root/usr/bin/zaridev" --version)" = "zaridev 1.2.0" ] || fail "zaridev --version"
doc=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/do-zaridev" --help | sed -n 's/^Dokumentation: //p')
[ "$doc" = "$root/usr/share/do-zaridev/QK.rtf" ] || fail "documentation found at [$doc]"
# Moved elsewhere, it finds the documentation in the XDG data folders.
mkdir -p "$tmp/elsewhere"
cp "$root/usr/bin/do-zaridev" "$tmp/elsewhere/"
doc=$(XDG_DATA_DIRS="$root/usr/share" "$tmp/elsewhere/do-zaridev" --help | sed -n 's/^Dokumentation: //p')
[ "$doc" = "$root/usr/share/do-zaridev/QK.rtf" ] || fail "documentation through XDG_DATA_DIRS at [$doc]"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "package checks passed"
