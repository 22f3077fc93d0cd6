#!/usr/bin/env bash
# Starts the real program under Xvfb with a window manager and saves a
# screenshot of the screen: scripts/screenshot.sh [OUT.png] [ARGS...]
# SHOT_ACTION may name xdotool keys to press before the shot; SHOT_EARLY=1
# takes it while the start-up splash shows.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/shot.png}
shift || true
binary=build/test/app/do-zaridev
[ -x "$binary" ] || binary=build/release/app/do-zaridev
[ -x "$binary" ] || { echo "build the tool first (scripts/test.sh or scripts/run.sh)" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
# Our own Xvfb, known by the PID it was started with: no other server is
# ever stopped. It writes its display number into a file of ours.
Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$runtime/display" 2>/dev/null &
xvfb=$!
display=
for _ in $(seq 50); do
  display=$(cat "$runtime/display" 2>/dev/null)
  [ -n "$display" ] && break
  sleep 0.2
done
[ -n "$display" ] || { kill "$xvfb" 2>/dev/null; rm -rf "$runtime"; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" XDG_RUNTIME_DIR=$runtime
unset DBUS_SESSION_BUS_ADDRESS
openbox >/dev/null 2>&1 &
wm=$!
cleanup() { kill "${app:-}" "$wm" "$xvfb" 2>/dev/null || true; rm -rf "$runtime"; }
trap cleanup EXIT
sleep 0.5
"$binary" "$@" >/dev/null 2>&1 &
app=$!
if [ "${SHOT_EARLY:-0}" = 1 ]; then
  sleep 1.5
else
  for _ in $(seq 50); do
    xdotool search --name "DO-Zaridev 1.2.0" >/dev/null 2>&1 && break
    sleep 0.2
  done
fi
sleep "${SHOT_WAIT:-0.5}"
for key in ${SHOT_ACTION:-}; do xdotool key "$key"; sleep 0.4; done
import -window root "$out"
echo "saved $out"
