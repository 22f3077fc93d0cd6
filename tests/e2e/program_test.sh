#!/usr/bin/env bash
# do-zaridev without a window: --help and --version answer on stdout, and
# with no display at all it says so in one German line instead of aborting.
#
#   tests/e2e/program_test.sh PATH/TO/do-zaridev
set -uo pipefail
p=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(env -i "$p" --version 2>&1); rc=$?
[ "$rc:$(head -1 <<<"$out")" = "0:do-zaridev 1.2.0" ] || fail "--version: $rc $out"
grep -q '^Lizenz GPLv3+: GNU General Public License, Version 3 oder jede spätere$' <<<"$out" || fail "--version licence: $out"
grep -q 'KEINE GEWÄHRLEISTUNG' <<<"$out" || fail "--version warranty: $out"
out=$(env -i "$p" --help 2>&1); rc=$?
[ "$rc" = 0 ] || fail "--help status $rc"
grep -q '^Aufruf: do-zaridev \[minimized\]' <<<"$out" || fail "--help text: $out"
grep -q "^Dokumentation: $(cd "$(dirname "$p")" && pwd -P)/QK.rtf$" <<<"$out" || fail "--help documentation: $out"
out=$(env -i "$p" 2>&1); rc=$?
[ "$rc" = 1 ] || fail "no display: status $rc"
[ "$out" = "do-zaridev: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY noch QT_QPA_PLATFORM ist gesetzt); ohne Bildschirm arbeitet das Befehlszeilenwerkzeug zaridev." ] ||
  fail "no display: $out"
out=$(env -i "$p" minimized 2>&1); rc=$?
[ "$rc" = 1 ] || fail "no display, minimized: status $rc"

# The short forms; any other word goes on to the window (here: finds no
# display), one that looks like an option with a note.
out=$(env -i "$p" -v 2>&1); rc=$?
[ "$rc:$(head -1 <<<"$out")" = "0:do-zaridev 1.2.0" ] || fail "-v: $rc $out"
out=$(env -i "$p" -h 2>&1); rc=$?
grep -q '^Aufruf: do-zaridev \[minimized\]' <<<"$out" || fail "-h: $rc $out"
nodisplay="do-zaridev: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY noch QT_QPA_PLATFORM ist gesetzt); ohne Bildschirm arbeitet das Befehlszeilenwerkzeug zaridev."
for word in Minimized minimised "x minimized"; do
  # shellcheck disable=SC2086
  out=$(env -i "$p" $word 2>&1); rc=$?
  [ "$rc:$out" = "1:$nodisplay" ] || fail "$word: $rc $out"
done
for word in -minimized --hilfe; do
  out=$(env -i "$p" "$word" 2>&1); rc=$?
  [ "$rc:$out" = "1:do-zaridev: Angabe $word wird nicht beachtet (do-zaridev --help zeigt, was geht)
$nodisplay" ] || fail "$word: $rc $out"
done
# A display that names no X server: the same German line, not Qt's abort.
out=$(env -i DISPLAY=:97 "$p" 2>&1); rc=$?
[ "$rc:$out" = "1:do-zaridev: Kein Bildschirm gefunden (DISPLAY=:97 ist nicht erreichbar); ohne Bildschirm arbeitet das Befehlszeilenwerkzeug zaridev." ] ||
  fail "unreachable display: $rc $out"

[ "$failures" -gt 0 ] && exit 1
echo "program checks passed"
