#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the source with
# dpkg-buildpackage, lets lintian judge them (any error or warning fails),
# unpacks both into a throw-away root and checks that everything lies where
# a Linux desktop and the shells look for it, that the validators accept the
# desktop entry and the metainfo, that the installed programs run and find
# their documentation, and that the terminal tool needs no Qt.
#
#   tests/e2e/package_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A clean copy: what git holds, without any build tree.
mkdir -p "$tmp/src/do-zaridev"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar cf - | tar xf - -C "$tmp/src/do-zaridev") ||
  { echo "FAIL: copying the source"; exit 1; }
(cd "$tmp/src/do-zaridev" && dpkg-buildpackage -us -uc -b >"$tmp/build.log" 2>&1) ||
  { tail -40 "$tmp/build.log"; echo "FAIL: dpkg-buildpackage"; exit 1; }
zaridev_deb=$(ls "$tmp"/src/zaridev_*.deb 2>/dev/null | head -1)
window_deb=$(ls "$tmp"/src/do-zaridev_*.deb 2>/dev/null | head -1)
[ -n "$zaridev_deb" ] && [ -n "$window_deb" ] || { ls "$tmp/src"; echo "FAIL: packages missing"; exit 1; }
echo "packages: $(basename "$zaridev_deb") $(basename "$window_deb")"

# lintian: nothing but pedantic notes and information.
lintian -EvIL +pedantic "$tmp"/src/*.changes >"$tmp/lintian.txt" 2>&1
grep -E '^[EW]: ' "$tmp/lintian.txt" && fail "lintian found errors or warnings"

for deb in "$zaridev_deb" "$window_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = 1.2.0 ] || fail "version of $deb: $(dpkg-deb -f "$deb" Version)"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer in $deb"
done
[[ "$(dpkg-deb -f "$window_deb" Depends)" == *libqt6widgets6* ]] || fail "do-zaridev does not depend on Qt"
[[ "$(dpkg-deb -f "$zaridev_deb" Depends)" == *qt* ]] && fail "zaridev depends on Qt: $(dpkg-deb -f "$zaridev_deb" Depends)"
[[ "$(dpkg-deb -f "$window_deb" Recommends)" == *zaridev* ]] || fail "do-zaridev does not recommend zaridev"

root=$tmp/root
dpkg-deb -x "$zaridev_deb" "$root" || fail "dpkg-deb -x zaridev"
dpkg-deb -x "$window_deb" "$root" || fail "dpkg-deb -x do-zaridev"
for f in usr/bin/zaridev usr/share/man/man1/zaridev.1.gz usr/share/man/de/man1/zaridev.1.gz \
  usr/share/bash-completion/completions/zaridev usr/share/zsh/vendor-completions/_zaridev \
  usr/share/fish/vendor_completions.d/zaridev.fish usr/share/doc/zaridev/copyright \
  usr/share/doc/zaridev/changelog.gz \
  usr/bin/do-zaridev usr/share/do-zaridev/QK.rtf usr/share/applications/do-zaridev.desktop \
  usr/share/metainfo/com.example.dozaridev.metainfo.xml usr/share/man/man1/do-zaridev.1.gz \
  usr/share/man/de/man1/do-zaridev.1.gz usr/share/doc/do-zaridev/copyright usr/share/doc/do-zaridev/changelog.gz; do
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
for page in "$root"/usr/share/man/man1/*.1.gz "$root"/usr/share/man/de/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "groff warnings in $page: $warnings"
done

# The installed programs: versions, the terminal tool without Qt, and the
# documentation found in ../share/do-zaridev from the executable.
[ "$("$root/usr/bin/zaridev" --version)" = "zaridev 1.2.0" ] || fail "zaridev --version"
ldd "$root/usr/bin/zaridev" | grep -i qt && fail "zaridev links Qt"
version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/do-zaridev" --version) || fail "do-zaridev --version"
[ "$version" = "do-zaridev 1.2.0" ] || fail "version: $version"
doc=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/do-zaridev" --help | sed -n 's/^Dokumentation: //p')
[ "$doc" = "$root/usr/share/do-zaridev/QK.rtf" ] || fail "documentation found at [$doc]"
# Moved elsewhere, it finds the documentation in the XDG data folders.
mkdir -p "$tmp/elsewhere"
cp "$root/usr/bin/do-zaridev" "$tmp/elsewhere/"
doc=$(XDG_DATA_DIRS="$root/usr/share" "$tmp/elsewhere/do-zaridev" --help | sed -n 's/^Dokumentation: //p')
[ "$doc" = "$root/usr/share/do-zaridev/QK.rtf" ] || fail "documentation through XDG_DATA_DIRS at [$doc]"

if [ "$failures" -gt 0 ]; then
  echo "--- lintian:"
  cat "$tmp/lintian.txt"
  echo "$failures failures"
  exit 1
fi
echo "package checks passed"
