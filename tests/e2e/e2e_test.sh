#!/usr/bin/env bash
# End-to-end tests of the real program on a real X desktop: Xvfb with
# openbox and a trayer tray host, driven with xdotool as a person would.
# Every wait polls with a bound; every process started here is ended by its
# id. Exit 77 (skipped) when no X server can be started.
#
#   tests/e2e/e2e_test.sh BINARY CURSOR_NAME
set -uo pipefail
binary=$(readlink -f "$1")
cursor_name=$(readlink -f "$2")  # prints the pointer's shape
pids=()
work=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.log" ] && sed "s/^/  tool: /" "$work/app.log" >&2
  exit 1
}
# wait_until SECONDS COMMAND...: polls every 0.1 s until COMMAND succeeds.
wait_until() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

for tool in Xvfb openbox trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
# A fresh X desktop for each case: Xvfb, openbox and the trayer tray host.
desktop=()
start_desktop() {
  rm -f "$work/display"
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  desktop=($!)
  pids+=($!)
  if ! read -r -t 15 display <"$work/display"; then
    echo "SKIP: Xvfb could not be started"
    exit 77
  fi
  rm -rf "$work/runtime"
  mkdir -m 700 "$work/runtime"
  export DISPLAY=":$display" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  openbox --sm-disable >/dev/null 2>&1 &
  desktop+=($!)
  pids+=($!)
  wait_until 10 xwininfo -root -tree || fail "no X server"
  trayer --edge bottom --align right --widthtype pixel --width 100 --height 24 --SetDockType true >/dev/null 2>&1 &
  desktop+=($!)
  pids+=($!)
  wait_until 10 sh -c "xwininfo -root -tree | grep -q '\"panel\"'" || fail "no tray host"
}
stop_desktop() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  for ((i = ${#desktop[@]} - 1; i >= 0; i--)); do kill "${desktop[i]}" 2>/dev/null; wait "${desktop[i]}" 2>/dev/null; done
  desktop=()
}

app=""
start_app() {
  "$binary" "$@" >"$work/app.log" 2>&1 &
  app=$!
  pids+=("$app")
}
main_visible() { xdotool search --onlyvisible --name '^DO-Zaridev 1\.2\.0$' >/dev/null 2>&1; }
main_hidden() { ! main_visible; }
visible_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
icon_embedded() { xwininfo -root -tree | grep -A20 '"panel"' | grep -q '"DO-Zaridev": ("do-zaridev"'; }
icon_gone() { ! icon_embedded; }
app_ended() { ! kill -0 "$app" 2>/dev/null; }
frame_centre() {  # the centre of a window's outer frame, as the window manager placed it
  xwininfo -frame -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x + w / 2, y + h / 2 }'
}
frame_of() {  # the window manager's frame around a client window
  local id=$1 parent
  while parent=$(xwininfo -children -id "$id" | awk '/Parent window id:/ { print $4 }') && [ -n "$parent" ]; do
    xwininfo -children -id "$parent" | grep -q 'Parent window id: 0x[0-9a-f]* (the root window)' && { echo "$parent"; return; }
    id=$parent
  done
  echo "$1"
}
# find_client_area: the main window activated; window, and left and top of
# its client area (below the menu bar), for click X Y.
find_client_area() {
  window=$(xdotool search --onlyvisible --name '^DO-Zaridev 1\.2\.0$' | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  left=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $NF }')
  top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $NF }')
  local height
  height=$(xwininfo -id "$window" | awk '/Height:/ { print $NF }')
  top=$((top + height - 505))
}
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep 0.2; }
workarea_centre() {  # the centre of the screen's free area, as the window manager tells it
  xprop -root _NET_WORKAREA | awk -F' = ' '{ split($2, a, ", "); print a[1] + a[3] / 2, a[2] + a[4] / 2 }'
}
# centred_on WINDOW X Y: the window's outer frame is centred on X,Y (within 2 px).
centred_on() {
  local cx cy
  read -r cx cy < <(frame_centre "$(frame_of "$1")")
  awk -v a="$cx" -v b="$2" -v c="$cy" -v d="$3" 'BEGIN { exit !((a - b) ^ 2 <= 4 && (c - d) ^ 2 <= 4) }'
}
icon_center() {
  xwininfo -root -tree | grep -A20 '"panel"' | grep '"DO-Zaridev": ("do-zaridev"' | head -1 |
    sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/' |
    awk '{ print $1 + int($3 / 2), $2 + int($4 / 2) }'
}
# answer_box TITLE KEY: gives the box the focus, as a click on it would,
# presses KEY, and waits for the box to go (pressing again if it stays).
answer_box() {
  local box tries=0
  while [ $tries -lt 3 ]; do
    box=$(xdotool search --onlyvisible --name "^$1\$" | head -1)
    [ -n "$box" ] || return 0
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key "$2"
    wait_until 2 sh -c "! xdotool search --onlyvisible --name '^$1\$'" && return 0
    tries=$((tries + 1))
  done
  fail "the box \"$1\" did not close"
}
# The tray menu: a top-level window of the tool, taller than a tooltip.
menu_geometry() {
  xwininfo -root -children | grep '"DO-Zaridev": ("do-zaridev"' |
    sed -E 's/.* ([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+) .*/\1 \2 \3 \4/' | awk '$2 > 40 { print; exit }' | grep .
}
quit_by_tray_menu() {
  read -r x y < <(icon_center)
  local tries=0
  until [ $tries -ge 3 ]; do  # a click that only closed the icon's tooltip is repeated
    xdotool mousemove $((x - 60)) $((y - 60)) sleep 0.2 mousemove "$x" "$y" sleep 0.3 click 3
    wait_until 2 menu_geometry && break
    tries=$((tries + 1))
  done
  menu_geometry >/dev/null || fail "no tray menu (icon at $x $y: $(xwininfo -root -tree | grep -A8 "\"panel\"" | tr -s " "))"
  read -r w h mx my < <(menu_geometry)
  xdotool mousemove $((mx + w / 3)) $((my + h - 10)) click 1  # the last item: "Beenden"
  wait_until 5 visible_named 'Bestätigung' || fail "no quit question"
  answer_box 'Bestätigung' Return  # "&Ja"
  wait_until 10 app_ended || fail "the tool did not end"
  wait_until 5 icon_gone || fail "the tray icon stayed"
}

# open_tray_menu: a right click on the icon, and the menu it opens.
open_tray_menu() {
  read -r x y < <(icon_center)
  local tries=0
  until [ $tries -ge 3 ]; do  # a click that only closed the icon's tooltip is repeated
    xdotool mousemove $((x - 60)) $((y - 60)) sleep 0.2 mousemove "$x" "$y" sleep 0.3 click 3
    wait_until 3 menu_geometry && return 0
    tries=$((tries + 1))
  done
  fail "no tray menu"
}
# tray_menu_item N: the N-th item of the tray menu (1 "Minimieren", 2
# "Anzeigen", 3 "Info", 4 "Beenden"), chosen with the keyboard.
tray_menu_item() {
  open_tray_menu
  for ((i = 0; i < $1; i++)); do xdotool key Down; sleep 0.1; done
  xdotool key Return
  wait_until 3 sh -c "! xwininfo -root -children | grep '\"DO-Zaridev\": (\"do-zaridev\"' | grep -q -E ' [0-9]+x([4-9][0-9]|[0-9]{3,})\+'" ||
    fail "the tray menu stayed open"
}

echo "case: the tray icon's mouse rules"
start_desktop
start_app minimized
wait_until 10 icon_embedded || fail "no tray icon"
sleep 4
wait_until 5 main_hidden || fail "main window visible after a minimised start"
read -r x y < <(icon_center)
# The menu opens when the right button is released, not while it is held.
xdotool mousemove $((x - 60)) $((y - 60)) sleep 0.2 mousemove "$x" "$y" sleep 0.3 mousedown 3
for _ in 1 2 3 4 5 6 7 8; do
  sleep 0.1
  menu_geometry >/dev/null && { xdotool mouseup 3; fail "the menu opened while the right button was held"; }
done
xdotool mouseup 3
wait_until 3 menu_geometry || fail "the menu did not open when the right button was released"
xdotool key Escape
wait_until 3 sh -c "! xwininfo -root -children | grep '\"DO-Zaridev\": (\"do-zaridev\"' | grep -q -E ' [0-9]+x([4-9][0-9]|[0-9]{3,})\+'"
# A single middle click does nothing; a single left click neither.
xdotool mousemove "$x" "$y" click 2
sleep 1
main_hidden || fail "a single middle click restored the window"
xdotool mousemove "$x" "$y" click 1
sleep 1
main_hidden || fail "a single left click restored the window"
# A double click of any button restores.
for button in 3 2 1; do
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 "$button"
  wait_until 5 main_visible || fail "a double click with button $button did not restore the window"
  sleep 0.5
  menu_geometry >/dev/null && fail "a right double click also opened the menu"
  tray_menu_item 1  # "Minimieren"
  wait_until 5 main_hidden || fail "Minimieren did not hide the window"
done
# With the about box open the icon stays live: its menu minimises the main
# window, "Anzeigen" brings it back with the box still on top.
tray_menu_item 2  # "Anzeigen"
wait_until 5 main_visible || fail "Anzeigen did not restore the window"
tray_menu_item 3  # "Info"
wait_until 5 visible_named Info || fail "no about box"
# Centred on the screen's free area, outer frame included.
about=$(xdotool search --onlyvisible --name '^Info$' | head -1)
read -r wx wy < <(workarea_centre)
wait_until 3 centred_on "$about" "$wx" "$wy" ||
  fail "about box frame centred at $(frame_centre "$(frame_of "$about")"), the free area's centre is $wx,$wy"
tray_menu_item 1  # "Minimieren", while the box is open
wait_until 5 main_hidden || fail "the tray menu did not act while the about box was open"
tray_menu_item 2  # "Anzeigen"
wait_until 5 main_visible || fail "Anzeigen did not bring the window back"
visible_named Info || fail "the about box is gone"
answer_box Info Escape
quit_by_tray_menu
stop_desktop

echo "case: under load, the main window and the about box end up centred, frame included"
start_desktop
# Both processors busy: the window manager frames new windows late.
hogs=()
for _ in 1 2 3 4; do (while :; do :; done) & hogs+=($!); pids+=($!); done
start_app
wait_until 20 main_visible || fail "no main window under load"
main=$(xdotool search --onlyvisible --name '^DO-Zaridev 1\.2\.0$' | head -1)
read -r wx wy < <(workarea_centre)
wait_until 10 centred_on "$main" "$wx" "$wy" ||
  fail "main window frame centred at $(frame_centre "$(frame_of "$main")") under load, the free area's centre is $wx,$wy"
tray_menu_item 3  # "Info"
wait_until 10 visible_named Info || fail "no about box under load"
about=$(xdotool search --onlyvisible --name '^Info$' | head -1)
wait_until 10 centred_on "$about" "$wx" "$wy" ||
  fail "about box frame centred at $(frame_centre "$(frame_of "$about")") under load, the free area's centre is $wx,$wy"
sleep 1.5  # and it stays there
centred_on "$about" "$wx" "$wy" || fail "about box moved away to $(frame_centre "$(frame_of "$about")")"
kill "${hogs[@]}" 2>/dev/null
wait "${hogs[@]}" 2>/dev/null
answer_box Info Escape
quit_by_tray_menu
stop_desktop

echo "case: minimised start, restore, tray menu, quit"
start_desktop
start_app minimized
wait_until 10 icon_embedded || fail "no tray icon"
sleep 4  # the splash shows for about three seconds, the tray follows half a second later
wait_until 5 main_hidden || fail "main window visible after a minimised start"
sleep 1
main_hidden || fail "main window came back"
read -r x y < <(icon_center)
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
wait_until 5 main_visible || fail "double click did not restore the window"
quit_by_tray_menu

stop_desktop

echo "case: only a first word of exactly \"minimized\" starts in the tray"
start_desktop
for words in "Minimized" "-minimized" "x minimized"; do
  # shellcheck disable=SC2086
  start_app $words
  wait_until 10 main_visible || fail "no main window after a start with \"$words\": $(cat "$work/app.log")"
  sleep 1  # past the moment a minimised start goes into the tray
  main_visible || fail "a start with \"$words\" went into the tray"
  kill "$app"
  wait "$app" 2>/dev/null
done
stop_desktop

echo "case: closing the window hides it into the tray"
start_desktop
start_app
wait_until 10 main_visible || fail "no main window"
window=$(xdotool search --onlyvisible --name '^DO-Zaridev 1\.2\.0$' | head -1)
# The close box at the right end of the title bar, above the client area.
left=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $NF }')
top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $NF }')
width=$(xwininfo -id "$window" | awk '/Width:/ { print $NF }')
xdotool mousemove $((left + width - 8)) $((top - 10)) sleep 0.3 click 1
wait_until 5 main_hidden || fail "close did not hide the window"
sleep 0.5
kill -0 "$app" || fail "the tool ended on close"
icon_embedded || fail "no tray icon after close"
quit_by_tray_menu

stop_desktop

echo "case: a replace run with backup, then Ctrl+Z"
start_desktop
folder="$work/texte"
mkdir -p "$folder"
printf 'alt und alt\n' >"$folder/a.txt"
start_app
wait_until 10 main_visible || fail "no main window"
find_client_area
click 208 30  # ePath
xdotool key ctrl+a
xdotool type --delay 5 "$folder"
click 492 30  # sbRefresh
click 600 26  # the first entry of the file list
xdotool key space  # tick it
click 83 266  # eSearch
xdotool type --delay 5 "alt"
click 323 266  # eReplace
xdotool type --delay 5 "neu"
click 461 268  # btAdd
click 200 325  # cbBackup
click 104 324  # btStart
wait_until 10 visible_named 'Information' || fail "no success message"
# The run is still busy, but over its box the normal pointer shows.
box=$(xdotool search --onlyvisible --name '^Information$' | head -1)
bx=$(xwininfo -id "$box" | awk '/Absolute upper-left X/ { print $NF }')
by=$(xwininfo -id "$box" | awk '/Absolute upper-left Y/ { print $NF }')
xdotool mousemove $((bx + 10)) $((by + 10))
sleep 0.3
pointer=$("$cursor_name")
[ "$pointer" = left_ptr ] || fail "the pointer over the box is \"$pointer\", not the normal one"
answer_box Information Return
[ "$(cat "$folder/a.txt")" = $'neu und neu\r' ] || fail "file not replaced: $(od -c "$folder/a.txt" | head -2)"
[ "$(cat "$folder/QK_BACKUP/a.txt")" = $'alt und alt\r' ] || fail "no backup copy"
xdotool key ctrl+z
wait_until 10 visible_named 'Information' || fail "no undo message"
answer_box Information Return
[ "$(cat "$folder/a.txt")" = $'alt und alt\r' ] || fail "undo did not restore the file"
[ ! -e "$folder/QK_BACKUP" ] || fail "the backup folder stayed"
# The viewer opens centred over the main window, outer frame over outer frame.
xdotool mousemove $((left + 600)) $((top + 26)) click 1 sleep 0.2 click 3
sleep 0.5
xdotool key Down Return
wait_until 5 visible_named 'Datei-Viewer' || fail "no viewer"
viewer=$(xdotool search --onlyvisible --name '^Datei-Viewer$' | head -1)
viewer_centred() {  # the window manager may still be framing and placing the new window
  read -r vx vy < <(frame_centre "$(frame_of "$viewer")")
  read -r mx my < <(frame_centre "$(frame_of "$window")")
  awk -v a="$vx" -v b="$mx" -v c="$vy" -v d="$my" 'BEGIN { exit !((a - b) ^ 2 <= 4 && (c - d) ^ 2 <= 4) }'
}
sleep 0.5
until_settled=$((SECONDS + 3))
until viewer_centred; do
  [ $SECONDS -lt $until_settled ] || fail "viewer centred at $vx,$vy, main window at $mx,$my"
  sleep 0.1
done
echo "  viewer frame centre $vx,$vy; main window frame centre $mx,$my"
answer_box 'Datei-Viewer' Escape
quit_by_tray_menu
stop_desktop

echo "case: a second start brings the running tool to the front"
start_desktop
start_app minimized
wait_until 10 icon_embedded || fail "no tray icon"
sleep 4
wait_until 5 main_hidden || fail "main window visible after a minimised start"
ended() { ! kill -0 "$1" 2>/dev/null; }
second_start() {  # ARGS...: starts the tool again and waits for it to end by itself
  "$binary" "$@" >"$work/second.log" 2>&1 &
  local second=$!
  pids+=("$second")
  wait_until 5 ended "$second" || fail "a second start ($*) did not end"
  wait "$second"
  local rc=$?
  [ "$rc" = 0 ] || fail "a second start ($*) ended with $rc: $(cat "$work/second.log")"
}
second_start minimized
sleep 1
main_hidden || fail "a second start with \"minimized\" brought the window out of the tray"
second_start
wait_until 5 main_visible || fail "a second start did not bring the window out of the tray"
ended "$app" && fail "the running tool ended"
# A run that ends without cleaning up leaves its socket; it blocks no start.
kill -9 "$app"
wait "$app" 2>/dev/null
[ -S "$XDG_RUNTIME_DIR/do-zaridev" ] || fail "the running tool had no socket in the runtime folder"
start_app
wait_until 10 main_visible || fail "a socket left by a killed run blocked the next start"
quit_by_tray_menu
stop_desktop

echo "case: a screen reader reads each pair list's own texts"
command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || fail "python3-pyatspi is missing"
start_desktop
# A session bus of this case's own; the accessibility bus starts on demand.
read -r bus_address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d ' ')
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus_address
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_app
wait_until 10 main_visible || fail "no main window"
find_client_area
click 83 266  # eSearch
xdotool type --delay 5 "Maier"
click 323 266  # eReplace
xdotool type --delay 5 "Schulz"
xdotool key Return  # adds the pair, back to the search field
xdotool type --delay 5 "alt"
click 323 266
xdotool type --delay 5 "neu"
xdotool key Return
click 323 162  # the first pair in the replacement list
xdotool key Down  # the second
sleep 0.5
lists=$(/usr/bin/python3 "$(dirname "$0")/read_pair_lists.py" DO-Zaridev 2>"$work/atspi.log")
expected=$(printf 'Suchtexte: Maier, alt*\nErsetzungstexte: Schulz, neu*')
[ "$lists" = "$expected" ] || fail "the screen reader read [$lists], wanted [$expected] $(cat "$work/atspi.log")"
kill "$app"
wait "$app" 2>/dev/null
kill "$bus_pid" 2>/dev/null
unset DBUS_SESSION_BUS_ADDRESS
stop_desktop

echo "PASS"
