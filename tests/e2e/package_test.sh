#!/usr/bin/env bash
# Builds the Debian source and binary packages from a clean copy of the
# source with dpkg-buildpackage (its tests run as dh_auto_test), lets
# lintian judge the .changes (any error or warning fails, and any pedantic
# tag not overridden with a comment), checks the hardening of both programs,
# unpacks both into a throw-away root and checks that everything lies where
# a Linux desktop and the shells look for it, that the validators accept the
# desktop entry and the metainfo, that the installed programs run and find
# their documentation, and that the terminal tool needs no Qt; as root, runs
# the packages' autopkgtests against the fresh .deb files.
#
#   tests/e2e/package_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A clean copy: what git holds, and a build tree left by the project's own
# scripts, which must not reach the source tarball.
mkdir -p "$tmp/src/do-zaridev"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar cf - | tar xf - -C "$tmp/src/do-zaridev") ||
  { echo "FAIL: copying the source"; exit 1; }
mkdir -p "$tmp/src/do-zaridev/build/test" && echo left >"$tmp/src/do-zaridev/build/test/left-over"
(cd "$tmp/src/do-zaridev" && dpkg-buildpackage -us -uc >"$tmp/build.log" 2>&1) ||
  { tail -40 "$tmp/build.log"; echo "FAIL: dpkg-buildpackage"; exit 1; }
zaridev_deb=$(ls "$tmp"/src/zaridev_*.deb 2>/dev/null | head -1)
window_deb=$(ls "$tmp"/src/do-zaridev_*.deb 2>/dev/null | head -1)
[ -n "$zaridev_deb" ] && [ -n "$window_deb" ] || { ls "$tmp/src"; echo "FAIL: packages missing"; exit 1; }
echo "packages: $(basename "$zaridev_deb") $(basename "$window_deb")"
grep -q '^100% tests passed' "$tmp/build.log" || fail "dh_auto_test ran no tests, or some failed"
tar tJf "$tmp"/src/do-zaridev_*.tar.xz | grep -E '/build/' && fail "build/ in the source tarball"

# lintian on source and binaries: no error, no warning, no pedantic tag
# that is not overridden, and every override says why (a comment above it).
lintian -EvIL +pedantic "$tmp"/src/*.changes >"$tmp/lintian.txt" 2>&1
grep -E '^[EWP]: ' "$tmp/lintian.txt" && fail "lintian found errors, warnings or pedantic tags"
for overrides in "$source_dir"/debian/*lintian-overrides "$source_dir"/debian/source/lintian-overrides; do
  [ -f "$overrides" ] || continue
  awk -v f="$overrides" '/^#/ { said = 1; next } /^[^#[:space:]]/ { if (!said) { print f ": " $0; bad = 1 } said = 0 }
    END { exit bad }' "$overrides" || fail "an override without a comment in $overrides"
done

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
[ "$("$root/usr/bin/zaridev" --version | head -1)" = "zaridev 1.2.0" ] || fail "zaridev --version"
ldd "$root/usr/bin/zaridev" | grep -i qt && fail "zaridev links Qt"
version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/do-zaridev" --version | head -1) || fail "do-zaridev --version"
[ "$version" = "do-zaridev 1.2.0" ] || fail "version: $version"
# Hardening: every check of hardening-check (control-flow integrity aside:
# Debian 12's build flags have no feature for it), and no RUNPATH.
for program in zaridev do-zaridev; do
  hardening-check -x "$root/usr/bin/$program" >"$tmp/hardening.txt" 2>&1 || { cat "$tmp/hardening.txt"; fail "hardening of $program"; }
  readelf -d "$root/usr/bin/$program" | grep -E 'RUNPATH|RPATH' && fail "$program has a RUNPATH"
done
# The licence, as the packages, the metainfo and the programs state it.
grep -q '^License: GPL-3+$' "$root/usr/share/doc/zaridev/copyright" || fail "copyright: not GPL-3+"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/com.example.dozaridev.metainfo.xml" ||
  fail "metainfo: not GPL-3.0-or-later"
"$root/usr/bin/zaridev" --version | grep -q '^Lizenz GPLv3+' || fail "zaridev --version: no licence"
cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL version 3"
doc=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/do-zaridev" --help | sed -n 's/^Dokumentation: //p')
[ "$doc" = "$root/usr/share/do-zaridev/QK.rtf" ] || fail "documentation found at [$doc]"
# Moved elsewhere, it finds the documentation in the XDG data folders.
mkdir -p "$tmp/elsewhere"
cp "$root/usr/bin/do-zaridev" "$tmp/elsewhere/"
doc=$(XDG_DATA_DIRS="$root/usr/share" "$tmp/elsewhere/do-zaridev" --help | sed -n 's/^Dokumentation: //p')
[ "$doc" = "$root/usr/share/do-zaridev/QK.rtf" ] || fail "documentation through XDG_DATA_DIRS at [$doc]"

# The packages' own tests (debian/tests) against the fresh .deb files on
# this machine: installing them needs root; they are removed again after.
if [ "$(id -u)" -ne 0 ]; then
  echo "note: autopkgtest not run: installing the packages (null runner) needs root"
elif ! command -v autopkgtest >/dev/null; then
  fail "autopkgtest is not installed (scripts/setup.sh test installs it)"
else
  installed_before=$(dpkg-query -W -f='${Status} ${Package}\n' zaridev do-zaridev 2>/dev/null | grep -c '^install ok installed')
  autopkgtest "$tmp/src/do-zaridev" "$zaridev_deb" "$window_deb" -- null >"$tmp/autopkgtest.log" 2>&1 ||
    { tail -30 "$tmp/autopkgtest.log"; fail "autopkgtest"; }
  grep -oE '^(zaridev-smoke|do-zaridev-window) +PASS' "$tmp/autopkgtest.log" | awk '{ print $1 }' | sort -u | wc -l | grep -qx 2 ||
    { tail -30 "$tmp/autopkgtest.log"; fail "autopkgtest: not both tests passed"; }
  [ "$installed_before" -gt 0 ] || dpkg -r zaridev do-zaridev >/dev/null 2>&1
fi

if [ "$failures" -gt 0 ]; then
  echo "--- lintian:"
  cat "$tmp/lintian.txt"
  echo "$failures failures"
  exit 1
fi
echo "package checks passed"
