#!/usr/bin/env bash
# zaridev run as a user runs it, on small fixture folders: exit statuses,
# messages and the bytes of the files afterwards.
#
#   tests/e2e/cli_test.sh PATH/TO/zaridev
set -uo pipefail
Z=$1
root=$(mktemp -d)
trap 'chmod -R u+w "$root"; rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_eq WHAT GOT WANTED
expect_eq() { [ "$2" == "$3" ] || fail "$1: got [$2], wanted [$3]"; }
bytes() { od -An -c "$1" | tr -s ' ' | tr -d '\n'; }

# --- replace with backup, then undo: the old bytes come back ---------------
d=$root/undo; mkdir -p "$d"
printf 'alt\nalt und alt' >"$d/a.txt"
printf 'nichts\r\n' >"$d/b.txt"
cp "$d/a.txt" "$root/a.orig"
out=$("$Z" replace --crlf "$d" -s alt -r neu --backup 2>&1); rc=$?
expect_eq "replace status" "$rc" 0
expect_eq "replace message" "$(echo "$out" | head -1)" "Suchen & Ersetzen erfolgreich durchgeführt."
expect_eq "replace summary" "$(echo "$out" | tail -1 | sed 's/, [0-9,]* s$//')" \
  "1 Datei neu geschrieben, 1 unverändert, 3 Ersetzungen, 0 Dateien nicht bearbeitet (keine Textdatei), Zeilenenden CR LF"
expect_eq "replaced bytes" "$(bytes "$d/a.txt")" "$(printf 'neu\r\nneu und neu\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
out=$("$Z" undo "$d" 2>&1); rc=$?
expect_eq "undo status" "$rc" 0
expect_eq "undo message" "$out" "Dateien wurden wieder hergestellt."
expect_eq "undone bytes" "$(bytes "$d/a.txt")" "$(printf 'alt\r\nalt und alt\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
[ -e "$d/QK_BACKUP" ] && fail "QK_BACKUP left after undo"
out=$("$Z" undo "$d" 2>&1); rc=$?
expect_eq "undo without folder" "$rc:$out" "1:zaridev: Nichts rückgängig zu machen: $d hat kein Verzeichnis QK_BACKUP"

# --- dry run and real run agree --------------------------------------------
d=$root/dry; mkdir -p "$d"
for i in $(seq 1 30); do
  for j in $(seq 1 $((i % 7 + 1))); do
    case $((j % 4)) in 0) printf 'Kopf %d alt\r\n' "$j" ;; 1) printf 'alt alt Zeile\n' ;; 2) printf 'nichts hier\r' ;; 3) printf 'ende altalt' ;; esac
  done >"$d/f$i.txt"
  [ $((i % 5)) = 0 ] && printf 'x\n' >>"$d/f$i.txt"
done
cp -r "$d" "$root/dry.before"
dry=$("$Z" replace --crlf "$d" '*.txt' -s alt -r neu -s 'neu neu' -r N -s Kopf -r '' --no-backup -n --diff 2>"$root/err"); rc=$?
expect_eq "dry run status" "$rc" 0
expect_eq "dry run stderr" "$(cat "$root/err")" ""
diff -r "$d" "$root/dry.before" >/dev/null || fail "the dry run changed files"
real=$("$Z" replace --crlf "$d" '*.txt' -s alt -r neu -s 'neu neu' -r N -s Kopf -r '' --no-backup 2>&1); rc=$?
expect_eq "real run status" "$rc" 0
# The counts of both.
counts() { echo "$1" | tail -1 | grep -o '[0-9]* Dateien\? \(würden \)\?neu geschrieben, [0-9]* unverändert, [0-9]* Ersetzung' | sed 's/würden //'; }
expect_eq "counts" "$(counts "$dry")" "$(counts "$real")"
[ -n "$(counts "$real")" ] || fail "no counts in: $real"
# The diff of the dry run is the difference of the files before and after,
# line by line: each changed line with its own line end, then as written.
made=""
for name in $("$Z" list "$d" '*.txt'); do
  f=$d/$name
  made+=$(echo "$dry" | grep "^$name: ")$'\n'
  hunks=$(perl -e '
    sub lines { open(my $h, "<:raw", $_[0]) or die; local $/; my $t = <$h>; my @l;
      while ($t =~ /\G([^\r\n]*)(\r\n|\r|\n|\z)/gc) { last if $1 eq "" && $2 eq ""; push @l, [$1, $2]; } @l }
    my @old = lines($ARGV[0]); my @new = lines($ARGV[1]);
    for my $i (0 .. $#old) { next if $old[$i][0] eq $new[$i][0];
      printf "@@ -%d +%d @@\n-%s%s", $i + 1, $i + 1, $old[$i][0], $old[$i][1];
      print "\n\\ Kein Zeilenende am Dateiende\n" if $old[$i][1] eq "";
      print "+$new[$i][0]\r\n"; }' "$root/dry.before/$name" "$f")
  [ -n "$hunks" ] && made+="--- $f"$'\n'"+++ $f"$'\n'"$hunks"$'\n'
done
expect_eq "dry-run diff" "$(echo "$dry" | sed '$d')" "$(printf '%s' "$made" | sed '/^$/d')"

# --- a pair file with escapes ------------------------------------------------
d=$root/pairs; mkdir -p "$d"
printf 'a\tb\nTAB:x\n' >"$d/t.txt"
printf '# Paare\n\nTAB:\tT\\tA\\\\B\n' >"$root/paare.txt"
"$Z" replace --crlf "$d" -p "$root/paare.txt" -s a -r '' --no-backup >/dev/null 2>&1; rc=$?
expect_eq "pair file status" "$rc" 0
expect_eq "pair file bytes" "$(bytes "$d/t.txt")" "$(printf '\tb\r\nT\tA\\Bx\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
printf 'a\tb\nohne Tabulator\n' >"$root/schlecht.txt"
out=$("$Z" replace --crlf "$d" -p "$root/schlecht.txt" --no-backup 2>&1); rc=$?
expect_eq "bad pair file status" "$rc" 2
expect_eq "bad pair file message" "$(echo "$out" | head -1)" \
  "zaridev: Zeile 2 von $root/schlecht.txt: Such- und Ersetzungstext müssen durch einen Tabulator getrennt sein"

# --- usage errors touch nothing ----------------------------------------------
d=$root/usage; mkdir -p "$d"
printf '1\n2\n3\n' >"$d/z.txt"
out=$("$Z" split --crlf "$d" --lines 1x --delete-originals 2>&1); rc=$?
expect_eq "bad number status" "$rc" 2
expect_eq "bad number message" "$out" "zaridev: Eingabe nicht zulässig: --lines 1x (eine ganze Zahl erwartet)"
expect_eq "bad number touches nothing" "$(ls "$d")" "z.txt"
out=$("$Z" replace --crlf "$d" -s 1 -r 2 2>&1); rc=$?
expect_eq "no backup flag status" "$rc" 2
expect_eq "no backup flag touches nothing" "$(cat "$d/z.txt")" "$(printf '1\n2\n3')"
out=$("$Z" replace --crlf "$root/gibt-es-nicht" -s 1 --no-backup 2>&1); rc=$?
expect_eq "unknown folder" "$rc:$out" "2:zaridev: Unbekanntes Verzeichnis: $root/gibt-es-nicht"
out=$("$Z" replace --crlf "$d" -s 1 --no-backup --file fehlt.txt 2>&1); rc=$?
expect_eq "unknown file" "$rc" 2
out=$("$Z" split --crlf "$d" --lines 2 --file z.txt 2>&1); rc=$?
expect_eq "split status" "$rc:$out" "$(printf '0:Aufteilung der Dateien durchgeführt.\n1 Datei in 2 Teile aufgeteilt')"
expect_eq "split pieces" "$(ls "$d" | tr '\n' ' ')" "1_z.txt 2_z.txt z.txt "

# --- arguments as given, pair files as editors write them ---------------------
d=$root/given; mkdir -p "$d/ort" "$d/ort "
printf 'alt\n' >"$d/ort/a.txt"; printf 'alt\n' >"$d/ort /a.txt"
out=$("$Z" replace --crlf "$d/ort " -s alt -r neu --no-backup 2>&1); rc=$?
expect_eq "folder with a blank: status" "$rc" 0
expect_eq "folder with a blank: that one" "$(cat "$d/ort /a.txt")" "$(printf 'neu\r')"
expect_eq "folder with a blank: not the other" "$(cat "$d/ort/a.txt")" "alt"
out=$("$Z" replace --crlf "$d/ort/a.txt" -s alt -r neu --no-backup 2>&1); rc=$?
expect_eq "a file in place of the folder is a named file" "$rc:$(cat "$d/ort/a.txt")" "$(printf '0:neu\r')"
printf 'alt\n' >"$d/ort/a.txt"
# pair file text | file | result
while IFS='|' read -r what pairs text wanted; do
  printf "$text" >"$d/ort/p.txt"
  printf "$pairs" >"$d/paare.txt"
  out=$("$Z" replace --crlf "$d/ort" -p "$d/paare.txt" --no-backup --file p.txt 2>&1); rc=$?
  expect_eq "$what: status" "$rc" 0
  expect_eq "$what" "$(cat "$d/ort/p.txt")" "$(printf "$wanted")"
done <<'CASES'
UTF-8 mark first|\357\273\277alt\tneu\n|alt\n|neu\r
a search text starting with #|\\#alt\tneu\n# Kommentar\tx\n|#alt alt\n|neu alt\r
CASES
printf 'alt\tneu\n' | "$Z" replace --crlf "$d/ort" -p - --no-backup --file p.txt >/dev/null 2>&1; rc=$?
expect_eq "pairs from standard input" "$rc:$(cat "$d/ort/p.txt")" "0:$(printf 'neu neu\r')"
printf 'a\\nb\tx\n' >"$d/paare.txt"
out=$("$Z" replace --crlf "$d/ort" -p "$d/paare.txt" --no-backup 2>&1); rc=$?
expect_eq "a line break in a pair file's search text" "$rc:$(echo "$out" | head -1)" \
  "2:zaridev: Zeile 1 von $d/paare.txt: Suchtext mit Zeilenumbruch (\\n oder \\r): er kann nie gefunden werden, denn jede Zeile wird für sich durchsucht"
out=$("$Z" replace --crlf "$d/ort" -s neu -r alt --no-backup -n --file p.txt 2>&1); rc=$?
expect_eq "one file in a dry run" "$(echo "$out" | tail -1 | sed 's/, [0-9,]* s$//')" \
  "Probelauf, nichts geschrieben: 1 Datei würde neu geschrieben, 0 unverändert, 2 Ersetzungen, 0 Dateien nicht bearbeitet (keine Textdatei), Zeilenenden CR LF"
out=$("$Z" replace --crlf "$d/ort" -s "$(printf 'a\rb')" --no-backup 2>&1); rc=$?
expect_eq "a line break in -s" "$rc" 2

# --- list: names as a script reads them -------------------------------------
d=$root/names; mkdir -p "$d"
touch "$d/a.txt" "$d/b
c.txt" "$d/d\\e.txt"
expect_eq "list escapes a name with a line break" "$("$Z" list "$d")" "$(printf 'a.txt\nb\\nc.txt\nd\\e.txt')"
expect_eq "list -0" "$("$Z" list "$d" -0 | od -An -c | tr -s ' ' | tr -d '\n')" \
  "$(printf 'a.txt\0b\nc.txt\0d\\e.txt\0' | od -An -c | tr -s ' ' | tr -d '\n')"

# --- splits never overwrite unasked; a dry run shows them ----------------------
d=$root/split; mkdir -p "$d"
printf '1\n2\n3\n' >"$d/a.txt"; printf '4\n' >"$d/b.txt"; printf 'meins\n' >"$d/2_a.txt"
out=$("$Z" split --crlf "$d" 'a.txt' --lines 2 -n --delete-originals 2>&1); rc=$?
expect_eq "split dry run" "$rc:$out" "$(printf '1:a.txt: 2 Teile (1_a.txt, 2_a.txt), überschreibt 2_a.txt, a.txt wird gelöscht\nProbelauf, nichts geschrieben: 1 Datei in 2 Teile, davon 1 über vorhandene Dateien\nzaridev: Probelauf: Teile würden vorhandene Dateien überschreiben: 2_a.txt; der Lauf schriebe nichts (--overwrite erlaubt es)')"
out=$("$Z" split --crlf "$d" 'a.txt' --lines 2 -n --overwrite 2>&1); rc=$?
expect_eq "split dry run with --overwrite" "$rc:$(echo "$out" | tail -1)" "0:Probelauf, nichts geschrieben: 1 Datei in 2 Teile, davon 1 über vorhandene Dateien"
out=$("$Z" split --crlf "$d" '?.txt' --lines 2 2>&1); rc=$?
expect_eq "split onto a taken name" "$rc:$out" \
  "1:zaridev: Teile würden vorhandene Dateien überschreiben: 2_a.txt; nichts geschrieben (--overwrite erlaubt es)"
expect_eq "split onto a taken name writes nothing" "$(ls "$d" | tr '\n' ' ')" "2_a.txt a.txt b.txt "
out=$("$Z" split --crlf "$d" '?.txt' --lines 2 --overwrite 2>&1); rc=$?
expect_eq "split --overwrite" "$rc:$(cat "$d/2_a.txt")" "$(printf '0:3\r')"
expect_eq "split --overwrite pieces" "$(ls "$d" | tr '\n' ' ')" "1_a.txt 1_b.txt 2_a.txt a.txt b.txt "

# --- a dry run predicts what the run will do ------------------------------------
d=$root/predict; mkdir -p "$d"
printf 'alt\n' >"$d/a.txt"; printf 'nichts\n' >"$d/b.txt"; printf 'nichts\r\n' >"$d/c.txt"
printf 'alt\n' >"$d/d.txt"; chmod 0444 "$d/d.txt"
out=$("$Z" replace --crlf "$d" -s alt -r neu --no-backup -n 2>"$root/err"); rc=$?
expect_eq "prediction: status" "$rc" 1
expect_eq "prediction: only files that change are listed" "$(echo "$out" | grep '\.txt: ')" \
  "$(printf 'a.txt: 1 Ersetzung\nb.txt: 0 Ersetzungen, Zeilenenden werden CR LF\nd.txt: 1 Ersetzung')"
expect_eq "prediction: closing line" "$(echo "$out" | tail -1 | sed 's/, [0-9,]* s$//')" \
  "Probelauf, nichts geschrieben: 2 Dateien würden neu geschrieben, 1 unverändert, 1 Ersetzung, 0 Dateien nicht bearbeitet (keine Textdatei), 1 Datei nur wegen der Zeilenenden (sie werden CR LF), Zeilenenden CR LF"
expect_eq "prediction: the run's error" "$(cat "$root/err")" \
  "$(printf 'zaridev: Datei %s darf nicht geschrieben werden (schreibgeschützt oder keine Schreibrechte)\nzaridev: 1 Datei würde fehlschlagen: d.txt' "$d/d.txt")"
expect_eq "prediction: -v lists every file" "$("$Z" replace --crlf "$d" -s alt -r neu --no-backup -n -v 2>/dev/null | grep -c '\.txt: ')" 4
ln -s "$root" "$d/QK_BACKUP"
out=$("$Z" replace --crlf "$d" 'a.txt' -s alt -r neu --backup -n 2>&1); rc=$?
expect_eq "prediction: a backup folder that cannot be used" "$rc:$(echo "$out" | head -1)" \
  '1:zaridev: Unterverzeichnis "QK_BACKUP" konnte nicht erstellt werden!'
rm "$d/QK_BACKUP"
expect_eq "prediction writes nothing" "$(cat "$d/a.txt" "$d/b.txt"; ls "$d" | tr '\n' ' ')" "$(printf 'alt\nnichts\na.txt b.txt c.txt d.txt ')"

# --- folders below: -R -------------------------------------------------------------
d=$root/tree; mkdir -p "$d/sub/deeper" "$d/.versteckt" "$d/zweit"
for f in a.txt sub/b.txt sub/deeper/c.txt .versteckt/d.txt zweit/e.txt; do printf 'alt\n' >"$d/$f"; done
ln -s sub "$d/verweis"
expect_eq "list -R" "$("$Z" list "$d" '*.txt' -R | tr '\n' ' ')" "a.txt sub/b.txt sub/deeper/c.txt zweit/e.txt "
out=$("$Z" replace --crlf "$d" '*.txt' -s alt -r neu --backup -R 2>&1); rc=$?
expect_eq "replace -R status" "$rc" 0
expect_eq "replace -R: one message, one closing line" "$(echo "$out" | sed 's/, [0-9,]* s$//')" \
  "$(printf 'Suchen & Ersetzen erfolgreich durchgeführt.\n4 Dateien neu geschrieben, 0 unverändert, 4 Ersetzungen, 0 Dateien nicht bearbeitet (keine Textdatei), Zeilenenden CR LF')"
expect_eq "replace -R: every folder below, its own copies" \
  "$(cat "$d/sub/deeper/c.txt" "$d/sub/deeper/QK_BACKUP/c.txt" | tr -d '\r' | tr '\n' ' ')" "neu alt "
expect_eq "replace -R: hidden folders and links left alone" "$(cat "$d/.versteckt/d.txt"; ls -a "$d/sub" | tr '\n' ' ')" \
  "$(printf 'alt\n. .. QK_BACKUP b.txt deeper ')"
out=$("$Z" undo "$d" -R 2>&1); rc=$?
expect_eq "undo -R" "$rc:$out" "0:Dateien wurden wieder hergestellt."
expect_eq "undo -R restores every folder" "$(cat "$d/a.txt" "$d/sub/deeper/c.txt" | tr -d '\r' | tr '\n' ' '; ls "$d/sub")" \
  "$(printf 'alt alt b.txt\ndeeper')"
out=$("$Z" split --crlf "$d" 'c.txt' --lines 1 -n -R 2>&1); rc=$?
expect_eq "split -R names pieces below" "$(echo "$out" | head -1)" "sub/deeper/c.txt: 1 Teil (sub/deeper/1_c.txt)"
out=$("$Z" undo "$d" -R 2>&1); rc=$?
expect_eq "undo -R with nothing to undo" "$rc:$out" "1:zaridev: Nichts rückgängig zu machen: $d hat kein Verzeichnis QK_BACKUP, auch darunter nicht"

# --- --keep-line-ends: every line keeps its end -----------------------------------
d=$root/keep; mkdir -p "$d"
printf '#!/bin/sh\necho alt\r\nalt' >"$d/a.sh"; printf 'nichts\n' >"$d/b.sh"
touch -d '2001-01-01' "$d/b.sh"; ino=$(stat -c %i "$d/b.sh")
out=$("$Z" replace "$d" '*.sh' -s alt -r neu --backup --keep-line-ends 2>&1); rc=$?
expect_eq "keep-line-ends status" "$rc" 0
expect_eq "keep-line-ends: each line its own end" "$(bytes "$d/a.sh")" "$(printf '#!/bin/sh\necho neu\r\nneu' | od -An -c | tr -s ' ' | tr -d '\n')"
expect_eq "keep-line-ends: the copy is the file's bytes" "$(bytes "$d/QK_BACKUP/a.sh")" "$(printf '#!/bin/sh\necho alt\r\nalt' | od -An -c | tr -s ' ' | tr -d '\n')"
expect_eq "keep-line-ends: a file without a match is not written" "$(stat -c '%i %Y' "$d/b.sh")" "$ino $(date -d 2001-01-01 +%s)"
expect_eq "keep-line-ends: the closing line says so" "$(echo "$out" | tail -1 | sed 's/, [0-9,]* s$//')" \
  "1 Datei neu geschrieben, 1 unverändert, 2 Ersetzungen, 0 Dateien nicht bearbeitet (keine Textdatei), Zeilenenden wie gelesen"
"$Z" undo "$d" >/dev/null 2>&1
expect_eq "keep-line-ends: the undo gives the bytes back" "$(bytes "$d/a.sh")" "$(printf '#!/bin/sh\necho alt\r\nalt' | od -An -c | tr -s ' ' | tr -d '\n')"
out=$("$Z" split "$d" 'a.sh' --lines 2 --keep-line-ends 2>&1); rc=$?
expect_eq "keep-line-ends: pieces keep their ends" "$rc:$(bytes "$d/1_a.sh")|$(bytes "$d/2_a.sh")" \
  "0:$(printf '#!/bin/sh\necho alt\r\n' | od -An -c | tr -s ' ' | tr -d '\n')|$(printf 'alt' | od -An -c | tr -s ' ' | tr -d '\n')"

# --- split --keep-going --------------------------------------------------------
d=$root/splitgo; mkdir -p "$d"
printf '1\n2\n' >"$d/a.txt"; printf '3\n4\n' >"$d/b.txt"; printf '5\n6\n' >"$d/c.txt"
mkdir "$d/1_b.txt"  # a piece's name that no file can take
out=$("$Z" split --crlf "$d" --lines 1 --overwrite --keep-going 2>"$root/err"); rc=$?
expect_eq "split --keep-going status" "$rc" 1
expect_eq "split --keep-going goes on" "$(ls "$d" | tr '\n' ' ')" "1_a.txt 1_b.txt 1_c.txt 2_a.txt 2_c.txt a.txt b.txt c.txt "
expect_eq "split --keep-going names the failed file" "$(tail -1 "$root/err")" "zaridev: 1 Datei fehlgeschlagen: b.txt"

# --- a read-only file in the middle ------------------------------------------
d=$root/readonly; mkdir -p "$d"
for n in a b c; do printf 'alt\n' >"$d/$n.txt"; done
chmod 0444 "$d/b.txt"
out=$("$Z" replace --crlf "$d" -s alt -r neu --no-backup 2>&1); rc=$?
expect_eq "read-only status" "$rc" 1
expect_eq "read-only message" "$out" "$(printf 'zaridev: Datei %s darf nicht geschrieben werden (schreibgeschützt oder keine Schreibrechte)\nzaridev: angehalten nach 1 Datei von 3 Dateien; jede Datei ist ganz bearbeitet oder unverändert.' "$d/b.txt")"
expect_eq "before it: changed" "$(cat "$d/a.txt")" "$(printf 'neu\r')"
expect_eq "after it: untouched" "$(cat "$d/c.txt")" "alt"
for n in a c; do printf 'alt\n' >"$d/$n.txt"; done
out=$("$Z" replace --crlf "$d" -s alt -r neu --no-backup --keep-going 2>"$root/err"); rc=$?
expect_eq "--keep-going status" "$rc" 1
expect_eq "--keep-going errors" "$(cat "$root/err")" \
  "$(printf 'zaridev: Datei %s darf nicht geschrieben werden (schreibgeschützt oder keine Schreibrechte)\nzaridev: 1 Datei fehlgeschlagen: b.txt' "$d/b.txt")"
expect_eq "--keep-going goes on" "$(cat "$d/a.txt" "$d/c.txt")" "$(printf 'neu\r\nneu\r')"
expect_eq "--keep-going closing line" "$(echo "$out" | sed 's/, [0-9,]* s$//')" \
  "2 Dateien neu geschrieben, 0 unverändert, 2 Ersetzungen, 0 Dateien nicht bearbeitet (keine Textdatei), Zeilenenden CR LF"

# --- files that are not text are left alone and named --------------------------
d=$root/binary; mkdir -p "$d"
printf 'alt\n' >"$d/t.txt"
printf 'PK\003\004alt\000\n' >"$d/archiv.zip"
printf '\377\376a\000l\000t\000' >"$d/utf16.txt"
cp "$d/archiv.zip" "$root/archiv.orig"
out=$("$Z" replace --crlf "$d" -s alt -r neu --no-backup 2>&1); rc=$?
expect_eq "binary status" "$rc" 0
expect_eq "binary named" "$(echo "$out" | sed -n 2p)" "Nicht bearbeitet (keine Textdatei): archiv.zip"
expect_eq "binary summary" "$(echo "$out" | tail -1 | sed 's/, [0-9,]* s$//')" \
  "2 Dateien neu geschrieben, 0 unverändert, 2 Ersetzungen, 1 Datei nicht bearbeitet (keine Textdatei), Zeilenenden CR LF"
cmp -s "$d/archiv.zip" "$root/archiv.orig" || fail "the archive was changed"
expect_eq "UTF-16 replaced" "$(bytes "$d/utf16.txt")" "$(printf '\377\376n\000e\000u\000\r\000\n\000' | od -An -c | tr -s ' ' | tr -d '\n')"

# --- Windows files, links, unchanged files -------------------------------------
d=$root/charsets; mkdir -p "$d"
printf 'Gr\374\337e\r\n' >"$d/brief.txt"          # Windows-1252
printf 'Gr\303\274\303\237e\r\n' >"$d/utf8.txt"   # UTF-8
printf 'nichts\r\n' >"$d/x.txt"
ln -s x.txt "$d/y.txt"
out=$("$Z" replace --crlf "$d" -s Grüße -r Gruesse --no-backup -n -v --diff 2>&1); rc=$?
expect_eq "encoding dry run status" "$rc" 0
expect_eq "encoding named per file" "$(echo "$out" | grep -E '^(brief|utf8|x)\.txt: ')" \
  "$(printf 'brief.txt: 1 Ersetzung (Windows-1252)\nutf8.txt: 1 Ersetzung (UTF-8)\nx.txt: 0 Ersetzungen (UTF-8)')"
expect_eq "Windows line shown in UTF-8" "$(echo "$out" | grep -a '^-Gr' | head -1 | tr -d '\r')" "-Grüße"
expect_eq "dry run summary" "$(echo "$out" | tail -1 | sed 's/, [0-9,]* s$//')" \
  "Probelauf, nichts geschrieben: 2 Dateien würden neu geschrieben, 1 unverändert, 2 Ersetzungen, 0 Dateien nicht bearbeitet (keine Textdatei), 1 Datei nicht bearbeitet (gleiche Datei), Zeilenenden CR LF"
expect_eq "dry run names the files left alone as the run does" "$(echo "$out" | grep '^Nicht bearbeitet')" \
  "Nicht bearbeitet (gleiche Datei wie x.txt): y.txt"
out=$("$Z" replace --crlf "$d" -s Grüße -r Gruesse --no-backup --encoding utf-8 2>&1); rc=$?
expect_eq "forced UTF-8 status" "$rc" 0
expect_eq "forced UTF-8 leaves the Windows file" "$(bytes "$d/brief.txt")" "$(printf 'Gr\374\337e\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
expect_eq "forced UTF-8 replaces in the UTF-8 file" "$(cat "$d/utf8.txt" | tr -d '\r')" "Gruesse"
out=$("$Z" replace --crlf "$d" -s ss -r ß --no-backup --encoding windows-1252 2>&1); rc=$?
expect_eq "forced Windows-1252 status" "$rc" 0
expect_eq "forced Windows-1252 writes Windows bytes" "$(bytes "$d/utf8.txt")" "$(printf 'Grue\337e\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
out=$("$Z" replace --crlf "$d" -s a -r b --no-backup --encoding latin9 2>&1); rc=$?
expect_eq "unknown encoding status" "$rc" 2
expect_eq "unknown encoding message" "$(echo "$out" | head -1)" "zaridev: Unbekannte Zeichenkodierung: latin9 (auto, utf-8 oder windows-1252)"

# --- a QK_BACKUP that is a link is never used --------------------------------
d=$root/link; mkdir -p "$d" "$root/anders"
printf 'fremd\n' >"$root/anders/a.txt"
printf 'alt\n' >"$d/a.txt"
ln -s "$root/anders" "$d/QK_BACKUP"
out=$("$Z" undo "$d" 2>&1); rc=$?
expect_eq "undo through a link status" "$rc" 1
expect_eq "undo through a link message" "$out" 'zaridev: Verzeichnis "QK_BACKUP" ist ein Link und wird nicht benutzt!'
out=$("$Z" replace --crlf "$d" -s alt -r neu --backup 2>&1); rc=$?
expect_eq "backup through a link status" "$rc" 1
expect_eq "backup through a link leaves the file" "$(cat "$d/a.txt")" "alt"
expect_eq "backup through a link leaves the other folder" "$(ls "$root/anders")" "a.txt"

# --- Ctrl+C: every file old or new, status 130 --------------------------------
d=$root/interrupt; mkdir -p "$d"
for i in $(seq 1 3000); do printf 'alt %d\n' "$i" >"$d/f$i.txt"; done
"$Z" replace --crlf "$d" -s alt -r neu --no-backup >"$root/out" 2>"$root/err" &
pid=$!
sleep 0.5
kill -INT "$pid"
wait "$pid"; rc=$?
if [ "$rc" = 130 ]; then
  grep -q '^zaridev: abgebrochen nach [0-9]* Dateien von 3000 Dateien' "$root/err" || fail "interrupt message: $(cat "$root/err")"
  mixed=0
  changed=0
  for i in $(seq 1 3000); do
    c=$(cat "$d/f$i.txt")
    [ "$c" = "$(printf 'neu %d\r' "$i")" ] && changed=$((changed + 1))
    [ "$c" = "alt $i" ] || [ "$c" = "$(printf 'neu %d\r' "$i")" ] || mixed=1
  done
  [ $mixed = 0 ] || fail "a file half written after Ctrl+C"
  # Every file the message counts as done is done, none more.
  expect_eq "files done after Ctrl+C" "$changed" "$(sed -n 's/^zaridev: abgebrochen nach \([0-9]*\) Datei.*/\1/p' "$root/err")"
  [ -z "$(ls -A "$d" | grep -v '^f[0-9]*\.txt$')" ] || fail "files left behind after Ctrl+C"
else
  echo "note: the run ended before Ctrl+C came (status $rc)"
fi

# --- Ctrl+C during the only file: its new content is dropped, status 130 -----
d=$root/interrupt-one; mkdir -p "$d"
yes 'alt zeile' | head -c 500000000 >"$d/gross.txt"
"$Z" replace --crlf "$d" -s alt -r neu --no-backup >"$root/out" 2>"$root/err" &
pid=$!
sleep 0.2  # past the file's reading, into its replacing and writing
state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)
if [ -n "$state" ] && [ "$state" != Z ] && kill -INT "$pid" 2>/dev/null; then
  wait "$pid"; rc=$?
  expect_eq "Ctrl+C in the only file: status" "$rc" 130
  first=$(head -c 10 "$d/gross.txt")
  if grep -q 'nach 0 Dateien von 1 Datei' "$root/err"; then
    expect_eq "Ctrl+C in the only file: it stays old" "$first" "alt zeile"
  else
    expect_eq "Ctrl+C after the only file: it is new" "$first" "$(printf 'neu zeile\r')"
  fi
  grep -q erfolgreich "$root/out" && fail "Ctrl+C: a success text after the stop"
  expect_eq "Ctrl+C: no temporary file left" "$(ls -A "$d")" "gross.txt"
else
  wait "$pid"
  echo "note: the run on the large file ended before Ctrl+C came"
fi
rm -rf "$d"

# --- one file under two folders: handled once in a run over both, and undone -----
d=$root/two-folders; mkdir -p "$d/sub" "$d/zz"
printf 'alt\n' >"$d/sub/b.txt"
ln "$d/sub/b.txt" "$d/zz/hard.txt"
out=$("$Z" replace --crlf "$d" -R -s alt -r neu --backup 2>&1); rc=$?
expect_eq "two folders: status" "$rc" 0
echo "$out" | grep -q '^Nicht bearbeitet (gleiche Datei wie sub/b.txt): zz/hard.txt$' || fail "two folders: $out"
[ -e "$d/zz/QK_BACKUP/hard.txt" ] && fail "two folders: the second name got a copy of its own"
"$Z" undo "$d" -R >/dev/null 2>&1
expect_eq "two folders: undone" "$(bytes "$d/sub/b.txt")" "$(printf 'alt\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"

# --- bytes that would not change are not written, whatever matched --------------
d=$root/same-bytes; mkdir -p "$d"
printf 'a b\r\n' >"$d/same.txt"
printf 'x\r\ny\r\n' >"$d/undone.txt"
printf 'e\n' >"$d/ends.lf"
before=$(stat -c '%n %i %Y' "$d"/*)
"$Z" replace --crlf "$d" '*.txt' -s a -r a --no-backup >/dev/null 2>&1
"$Z" replace --crlf "$d" '*.txt' -s x -r q -s q -r x --no-backup >/dev/null 2>&1
out=$("$Z" replace "$d" '*.*' -s e -r e --keep-line-ends --backup 2>&1)
echo "$out" | grep -q '^0 Dateien neu geschrieben, 3 unverändert' || fail "same bytes: $out"
"$Z" undo "$d" >/dev/null 2>&1
expect_eq "same bytes: inodes and times" "$(stat -c '%n %i %Y' "$d"/*)" "$before"

# --- the default keeps every byte not asked to change; --crlf is the window's rule ---
d=$root/linux; mkdir -p "$d"
printf '#!/bin/sh\necho alt\n' >"$d/run.sh"; chmod 755 "$d/run.sh"
printf 'alt\r\nzwei\r\n' >"$d/win.txt"; printf 'nichts\n' >"$d/none.txt"
for f in run.sh win.txt none.txt; do cp -p "$d/$f" "$root/$f.orig"; done
out=$("$Z" replace "$d" -s alt -r neu --backup 2>&1); rc=$?
expect_eq "default: status and rule" "$rc:$(echo "$out" | tail -1 | sed 's/.*, \(Zeilenenden [^,]*\), .*/\1/')" "0:Zeilenenden wie gelesen"
expect_eq "default: the script still runs" "$("$d/run.sh" 2>&1)" "neu"
expect_eq "default: CR LF file keeps CR LF" "$(bytes "$d/win.txt")" "$(printf 'neu\r\nzwei\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
expect_eq "default: the copy is the script's bytes" "$(cmp "$d/QK_BACKUP/run.sh" "$root/run.sh.orig" && echo same)" "same"
"$Z" undo "$d" >/dev/null 2>&1
for f in run.sh win.txt none.txt; do
  expect_eq "default: undo gives $f back" "$(cmp "$d/$f" "$root/$f.orig" && echo same)" "same"
done
expect_eq "default: the script runs after the undo" "$("$d/run.sh" 2>&1)" "alt"
out=$("$Z" replace "$d" -s alt -r neu --no-backup --crlf 2>&1); rc=$?
expect_eq "--crlf: the window's bytes" "$rc:$(bytes "$d/run.sh")|$(bytes "$d/none.txt")" \
  "0:$(printf '#!/bin/sh\r\necho neu\r\n' | od -An -c | tr -s ' ' | tr -d '\n')|$(printf 'nichts\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
out=$("$Z" replace "$d" -s a -r b --no-backup --crlf --keep-line-ends 2>&1); rc=$?
expect_eq "--crlf with --keep-line-ends" "$rc:$(echo "$out" | head -1)" "2:zaridev: --crlf und --keep-line-ends schließen einander aus"

# a line break in a replacement text is the file's own line end
d=$root/breaks; mkdir -p "$d"
printf 'a x b\r\nzwei\r\n' >"$d/w.txt"; printf 'a x b\nzwei\n' >"$d/u.txt"
"$Z" replace "$d" -s x -r "$(printf '1\n2')" --no-backup >/dev/null 2>&1
expect_eq "a line break put in as the file's own" "$(bytes "$d/w.txt")|$(bytes "$d/u.txt")" \
  "$(printf 'a 1\r\n2 b\r\nzwei\r\n' | od -An -c | tr -s ' ' | tr -d '\n')|$(printf 'a 1\n2 b\nzwei\n' | od -An -c | tr -s ' ' | tr -d '\n')"
out=$("$Z" replace "$d" -s zwei -r zwei --no-backup 2>&1)
expect_eq "after it, the files are of one kind" "$(echo "$out" | tail -1 | cut -d, -f1)" "0 Dateien neu geschrieben"

# --- pipelines: output errors, a reader that goes away --------------------------
d=$root/pipe; mkdir -p "$d"
for i in $(seq 1 3000); do printf 'alt\n' >"$d/f$i.txt"; done
out=$("$Z" list "$d" 2>&1 >/dev/full); rc=$?
expect_eq "list into a full disk" "$rc:$out" "1:zaridev: Die Ausgabe konnte nicht geschrieben werden."
out=$("$Z" replace "$d" -s alt -r neu --no-backup -n 2>&1 >/dev/full); rc=$?
expect_eq "dry run into a full disk" "$rc" 1
"$Z" replace "$d" -s alt -r neu --no-backup -n 2>/dev/null | head -1 >/dev/null
expect_eq "dry run into head -1 stops at the closed pipe" "${PIPESTATUS[0]}" 141
out=$( { "$Z" replace "$d" -s nichts -r x --no-backup 2>&1 1>&3 3>&-; } 3>&- 3>/dev/full); rc=$?
expect_eq "a real run into a full disk" "$rc:$out" "1:zaridev: Die Ausgabe konnte nicht geschrieben werden."

# --- the conventions of other tools: -V, = forms, -v only with a dry run ----------
expect_eq "-V" "$("$Z" -V | head -1)" "zaridev 1.2.0"
d=$root/forms; mkdir -p "$d"; printf '1\n2\n3\n' >"$d/a.txt"
out=$("$Z" split "$d" --lines=2 --file=a.txt --crlf 2>&1); rc=$?
expect_eq "--lines=2 --file=a.txt" "$rc:$(ls "$d" | tr '\n' ' ')" "0:1_a.txt 2_a.txt a.txt "
out=$("$Z" replace "$d" -s 1 -r x --no-backup --encoding=utf-8 -n 2>&1); rc=$?
expect_eq "--encoding=utf-8" "$rc" 0
out=$("$Z" replace "$d" -s 1 -r x --no-backup=ja 2>&1); rc=$?
expect_eq "a flag with a value" "$rc:$(echo "$out" | head -1)" "2:zaridev: Option --no-backup nimmt keinen Wert"
out=$("$Z" replace "$d" -s 1 -r x --no-backup -v 2>&1); rc=$?
expect_eq "-v on a real run" "$rc:$(echo "$out" | head -1)" "2:zaridev: -v gilt nur zusammen mit --dry-run"
out=$("$Z" 2>&1); rc=$?
expect_eq "no command: one hint line" "$rc:$out" "2:zaridev: Kein Befehl angegeben (zaridev --help zeigt die Befehle)"
mkdir -p "$root/leer"
out=$("$Z" replace "$root/leer" -s a -r b --no-backup 2>&1)
expect_eq "an empty folder: no blank line first" "$(echo "$out" | head -1 | grep -c '^0 Dateien neu geschrieben')" 1
for c in "" list replace undo split; do
  long=$("$Z" $c --help | while IFS= read -r line; do [ "$(printf '%s' "$line" | LC_ALL=C.UTF-8 wc -m)" -gt 80 ] && echo "$line"; done)
  expect_eq "help of '$c' fits 80 columns" "$long" ""
done

# --- files named in place of a folder: FILE..., --files-from, -0 --------------
d=$root/named; mkdir -p "$d/a" "$d/b c"
printf 'alt\n' >"$d/a/x.txt"; printf 'alt\r\n' >"$d/b c/y.txt"; printf 'alt\n' >"$d/b c/z.txt"
out=$(cd "$d" && "$Z" replace -s alt -r neu --backup -- a/x.txt "b c/y.txt" 2>&1); rc=$?
expect_eq "named files: status" "$rc" 0
expect_eq "named files: those named, each with its folder's copy" \
  "$(cat "$d/a/x.txt" "$d/b c/y.txt" "$d/b c/z.txt" | tr -d '\r' | tr '\n' ' ')|$(ls "$d/a/QK_BACKUP" "$d/b c/QK_BACKUP" | tr '\n' ' ')" \
  "neu neu alt |$d/a/QK_BACKUP: x.txt  $d/b c/QK_BACKUP: y.txt "
out=$(cd "$d" && find . -name '*.txt' -print0 | "$Z" replace --files-from - -0 -s neu -r NEU --no-backup -n 2>&1); rc=$?
expect_eq "--files-from - -0: the copies are left out and named" "$rc:$(echo "$out" | grep -c 'QK_BACKUP/[xy].txt')" "0:1"
expect_eq "--files-from - -0: the dry run counts the named files" "$(echo "$out" | grep -c '^\./.*: 1 Ersetzung$')" 2
printf 'a/x.txt\nb c/y.txt\n' >"$root/namelist"
out=$(cd "$d" && "$Z" undo --files-from "$root/namelist" 2>&1); rc=$?
expect_eq "undo of named files: exactly their folders" "$rc:$(cat "$d/a/x.txt" "$d/b c/y.txt" | od -An -c | tr -s ' ' | tr -d '\n'):$(ls -d "$d"/*/QK_BACKUP 2>/dev/null | wc -l)" \
  "0:$(printf 'alt\nalt\r\n' | od -An -c | tr -s ' ' | tr -d '\n'):0"
out=$(cd "$d" && "$Z" split --lines 1 a/x.txt "b c" 2>&1); rc=$?
expect_eq "a folder among named files" "$rc:$(echo "$out" | head -1)" "2:zaridev: b c ist ein Verzeichnis: nach einer Datei werden nur Dateien genannt"
out=$(cd "$d" && "$Z" split --lines 1 a/x.txt a/fehlt.txt 2>&1); rc=$?
expect_eq "a missing file among named files" "$rc:$(echo "$out" | head -1)" "2:zaridev: Unbekannte Datei: a/fehlt.txt"
out=$("$Z" split --lines 1 --files-from "$d" 2>&1); rc=$?
expect_eq "--files-from a folder" "$rc:$(echo "$out" | head -1)" "2:zaridev: --files-from $d: ein Verzeichnis, keine Liste von Namen"
out=$(cd "$d" && "$Z" split --lines 1 -R a/x.txt 2>&1); rc=$?
expect_eq "named files and -R" "$rc:$(echo "$out" | head -1)" "2:zaridev: Dateinamen und -R schließen einander aus"

# --- showing: a lone CR in --diff, typed bytes that are not UTF-8, setgid copies ---
d=$root/show; mkdir -p "$d"
printf 'alt eins\rzwei\n' >"$d/a.txt"
out=$("$Z" replace "$d" -s alt -r neu --no-backup -n --diff 2>&1)
expect_eq "--diff shows a lone CR" "$(echo "$out" | sed -n '5,6p' | tr '\n' '|')" "-alt eins^M|+neu eins^M|"
for arg in -s -r; do
  if [ $arg = -s ]; then pair=(-s $'\xfc' -r x); else pair=(-s alt -r $'\xfc'); fi
  out=$("$Z" replace "$d" "${pair[@]}" --no-backup 2>&1); rc=$?
  expect_eq "typed $arg not UTF-8" "$rc:$(echo "$out" | head -1)" "2:zaridev: Text bei $arg: kein gültiges UTF-8"
done
printf 'alt\n' >"$d/g.txt"; chmod 2664 "$d/g.txt"
for rule in --keep-line-ends --crlf; do
  rm -rf "$d/QK_BACKUP"; printf 'alt\n' >"$d/g.txt"
  "$Z" replace "$d" g.txt -s alt -r neu --backup $rule >/dev/null 2>&1
  expect_eq "a copy keeps the setgid bit ($rule)" "$(stat -c %a "$d/QK_BACKUP/g.txt")" 2664
done

# --- -R below PATH_MAX: 10,000 folders inside each other ------------------------
d=$root/deep
python3 - "$d" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY) if os.path.isdir(sys.argv[1]) else (os.mkdir(sys.argv[1]), os.open(sys.argv[1], os.O_RDONLY))[1]
for i in range(10000):
    os.mkdir("d", dir_fd=fd)
    next_fd = os.open("d", os.O_RDONLY, dir_fd=fd); os.close(fd); fd = next_fd
f = os.open("a.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd); os.write(f, b"alt\n"); os.close(f); os.close(fd)
PY
deepest() { python3 - "$d" "$1" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
for i in range(10000):
    next_fd = os.open("d", os.O_RDONLY, dir_fd=fd); os.close(fd); fd = next_fd
try:
    f = os.open(sys.argv[2], os.O_RDONLY, dir_fd=fd); print(os.read(f, 100).decode().strip()); os.close(f)
except FileNotFoundError:
    print("-")
PY
}
out=$("$Z" replace -R "$d" -s alt -r neu --backup 2>&1); rc=$?
expect_eq "10,000 folders deep: replaced, with its copy" "$rc:$(deepest a.txt):$(deepest QK_BACKUP/a.txt)" "0:neu:alt"
out=$("$Z" undo -R "$d" 2>&1); rc=$?
expect_eq "10,000 folders deep: undone" "$rc:$(deepest a.txt):$(deepest QK_BACKUP/a.txt)" "0:alt:-"
chmod -R u+w "$d" 2>/dev/null; rm -rf "$d"  # rm takes any depth

# --- every prediction true: unreadable files, a backup folder that takes nothing ---
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  d=$root/foresee; mkdir -p "$d/QK_BACKUP"
  for f in a b c; do printf 'alt\n2\n' >"$d/$f.txt"; done
  chown -R 65534:65534 "$d"; chmod 555 "$d/QK_BACKUP"; chmod o+x "$root"
  for rule in "" --crlf; do
    dry=$(as_other "$Z" replace "$d" -s alt -r neu --backup --keep-going -n $rule 2>&1 >/dev/null); drc=$?
    real=$(as_other "$Z" replace "$d" -s alt -r neu --backup --keep-going $rule 2>&1 >/dev/null); rrc=$?
    expect_eq "read-only QK_BACKUP $rule: the dry run names what the run meets" \
      "$drc:$(echo "$dry" | sed 's/würden fehlschlagen/fehlgeschlagen/')" "$rrc:$real"
    expect_eq "read-only QK_BACKUP $rule: each copy named" "$(echo "$real" | head -1)" \
      "zaridev: Datei $d/QK_BACKUP/a.txt kann nicht erstellt werden."
  done
  chmod 755 "$d/QK_BACKUP"; rm -rf "$d/QK_BACKUP"; chmod 000 "$d/b.txt"
  out=$(as_other "$Z" replace "$d" -s alt -r neu --backup -n 2>&1 >/dev/null); rc=$?
  expect_eq "a dry run that would stop says so" "$rc:$(echo "$out" | tail -1)" \
    "1:zaridev: angehalten (Probelauf, nichts geschrieben: der Lauf hielte hier an, nach 1 Datei von 3 Dateien)"
  out=$(as_other "$Z" split "$d" --lines 1 --keep-going -n 2>&1); rc=$?
  expect_eq "split --keep-going -n with an unreadable source" "$rc:$(echo "$out" | tail -1)" \
    "1:zaridev: 1 Datei würde fehlschlagen: b.txt"
  out=$(as_other "$Z" split "$d" --lines 1 --keep-going 2>&1); rc=$?
  expect_eq "split --keep-going splits the others and names the one" "$rc:$(ls "$d" | tr '\n' ' '):$(echo "$out" | tail -1)" \
    "1:1_a.txt 1_c.txt 2_a.txt 2_c.txt a.txt b.txt c.txt :zaridev: 1 Datei fehlgeschlagen: b.txt"
fi

# --- patterns: refused before anything is touched, kept safe as plain pairs ------
d=$root/patterns; mkdir -p "$d"
printf 'Meier, Hans\nSchmidt, Eva\n' >"$d/a.txt"
printf 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n' >"$d/b.txt"
cp -r "$d" "$root/patterns.before"
# A pair file's own escapes come first: a pattern's backslash is written \\.
printf 'Meier\tMeyer\n(\\\\w+, \tx\n' >"$root/pattern-pairs.tsv"
out=$("$Z" replace "$d" -E -p "$root/pattern-pairs.tsv" --backup 2>&1); rc=$?
expect_eq "bad pattern from a pair file" "$rc:$out" \
  "2:zaridev: Suchtext 2 \"(\\w+, \": kein gültiger regulärer Ausdruck (Zeichen 7: schließende Klammer fehlt)"
diff -r "$d" "$root/patterns.before" >/dev/null || fail "a bad pattern touched the folder"
out=$("$Z" replace "$d" a.txt -E -s '(\w+), (\w+)' -r '$2 $1' -s Hans -r '$$' --backup 2>&1); rc=$?
expect_eq "pattern run with backup" "$rc:$(cat "$d/a.txt")" "0:\$ Meier"$'\n'"Eva Schmidt"
out=$("$Z" undo "$d" 2>&1); rc=$?
expect_eq "its undo gives the bytes back" "$rc:$(bytes "$d/a.txt")" "0:$(bytes "$root/patterns.before/a.txt")"
# A pattern that tries without end fails its file only, with --keep-going.
out=$("$Z" replace "$d" -E -s '^(a+)+$' -r x -s Eva -r Ada --no-backup --keep-going 2>&1); rc=$?
expect_eq "runaway pattern: the others are replaced" "$rc:$(tail -1 "$d/a.txt"):$(bytes "$d/b.txt")" \
  "1:Schmidt, Ada:$(bytes "$root/patterns.before/b.txt")"
echo "$out" | grep -q "Suchtext 1 \"^(a+)+\\$\" braucht in einer Zeile von Datei $d/b.txt zu viele Suchschritte" ||
  fail "runaway pattern message: $out"

# --- help and version -----------------------------------------------------------
expect_eq "version" "$("$Z" --version | head -1)" "zaridev 1.2.0"
expect_eq "version: the licence" "$("$Z" --version | grep -c '^Lizenz GPLv3+\|KEINE GEWÄHRLEISTUNG')" 2
# (grep -q would close the pipe early: a help into a closed pipe stops
# there, as other tools do.)
grep -q -- '--dry-run' <<<"$("$Z" replace --help)" || fail "replace --help"
grep -q -- '-E, --regex' <<<"$("$Z" replace --help)" || fail "replace --help: patterns"
grep -q 'split' <<<"$("$Z" --help)" || fail "--help"
# (It ends there quietly, by SIGPIPE where head went first.)
out=$("$Z" replace --help 2>"$root/err" | head -1)
expect_eq "help into a closed pipe" "$out:$(cat "$root/err")" \
  "Aufruf: zaridev replace VERZEICHNIS [FILTER] PAARE... (--backup|--no-backup):"

# --- the undo never writes through a link put in a file's place ------------
d=$root/link; mkdir -p "$d/g5" "$d/g5o"
printf 'alt a\r\n' >"$d/g5/a.txt"
printf 'FREMD\r\n' >"$d/g5o/outside.txt"
"$Z" replace "$d/g5" a.txt -s alt -r NEU --backup >/dev/null
rm "$d/g5/a.txt"
ln -s ../g5o/outside.txt "$d/g5/a.txt"
out=$("$Z" undo "$d/g5" 2>&1); rc=$?
expect_eq "undo over a link: status" "$rc" 1
expect_eq "undo over a link: the file outside" "$(cat "$d/g5o/outside.txt")" "$(printf 'FREMD\r')"
grep -q 'Datei "a.txt" ist ein Link und wurde nicht zurückgeschrieben!' <<<"$out" || fail "undo over a link: $out"
expect_eq "undo over a link: its copy stays" "$(cat "$d/g5/QK_BACKUP/a.txt")" "$(printf 'alt a\r')"

# --- another user's QK_BACKUP in a shared folder is never used --------------
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$root"  # another user reaches the shared folder
  d=$root/shared; mkdir -m 1777 "$d"
  printf 'alt a\r\n' >"$d/a.txt"; printf 'alt b\r\n' >"$d/b.txt"
  setpriv --reuid=nobody --regid=nogroup --clear-groups mkdir -m 0777 "$d/QK_BACKUP" || fail "nobody's mkdir"
  out=$("$Z" replace "$d" '*.txt' -s alt -r NEU --backup 2>&1); rc=$?
  expect_eq "foreign QK_BACKUP: the run stops" "$rc" 1
  expect_eq "foreign QK_BACKUP: nothing written" "$(cat "$d/a.txt" "$d/b.txt" | tr -d '\r')" "$(printf 'alt a\nalt b')"
  expect_eq "foreign QK_BACKUP: no copy in it" "$(ls -A "$d/QK_BACKUP")" ""
  out=$("$Z" undo "$d" 2>&1); rc=$?
  expect_eq "foreign QK_BACKUP: the undo refuses" "$rc" 1
  grep -q 'gehört einem anderen Benutzer' <<<"$out" || fail "foreign QK_BACKUP, undo: $out"
fi

# --- no thread can be made (a limit on processes): the same work, on one --
# (Where another user may run it: a package build's folders are private.)
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && command -v prlimit >/dev/null &&
  setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$Z"; then
  chmod 755 "$root"
  d=$root/nproc; mkdir -p "$d"
  for i in 1 2 3; do printf 'alt %s\r\n' $i >"$d/f$i.txt"; done
  chown -R nobody "$d"
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=1 \
    "$Z" replace "$d" '*.txt' -s alt -r NEU --backup 2>&1); rc=$?
  expect_eq "one process at most: status" "$rc" 0
  expect_eq "one process at most: the files" "$(cat "$d"/f*.txt | tr -d '\r')" "$(printf 'NEU 1\nNEU 2\nNEU 3')"
  expect_eq "one process at most: the copies" "$(ls "$d/QK_BACKUP" | tr '\n' ' ')" "f1.txt f2.txt f3.txt "
fi

# --- a file with a second name, its truncation failing: old or new, said true -
if command -v strace >/dev/null; then  # scripts/setup.sh test installs it
  d=$root/inplace; mkdir -p "$d/g4"
  printf 'alt eins\r\nalt zwei\r\nalt drei\r\n' >"$d/g4/a.txt"
  ln "$d/g4/a.txt" "$d/g4h"
  out=$(strace -f -o /dev/null -e trace=ftruncate -e inject=ftruncate:error=EIO:when=1 \
    "$Z" replace "$d/g4" a.txt -s alt -r N --no-backup 2>&1); rc=$?
  expect_eq "in place, truncation failing: status" "$rc" 1
  expect_eq "in place, truncation failing: the old file" "$(bytes "$d/g4/a.txt")" \
    "$(printf 'alt eins\r\nalt zwei\r\nalt drei\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
  expect_eq "in place, truncation failing: nothing left" "$(ls -A "$d/g4")" "a.txt"
  # Killed in the middle of the write: the next run puts the old bytes back, says so, and does its work.
  (strace -f -o /dev/null -e trace=ftruncate -e inject=ftruncate:signal=KILL:when=1 \
    "$Z" replace "$d/g4" a.txt -s alt -r NEUNEU --no-backup >/dev/null 2>&1; true) 2>/dev/null
  out=$("$Z" replace "$d/g4" a.txt -s alt -r NEUNEU --no-backup 2>&1); rc=$?
  expect_eq "in place, after a kill: status" "$rc" 0
  grep -q 'nur zum Teil geschrieben und hat ihren alten Inhalt zurück' <<<"$out" || fail "in place, after a kill: $out"
  expect_eq "in place, after a kill: the new file" "$(bytes "$d/g4h")" \
    "$(printf 'NEUNEU eins\r\nNEUNEU zwei\r\nNEUNEU drei\r\n' | od -An -c | tr -s ' ' | tr -d '\n')"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all zaridev checks passed"
