#!/usr/bin/env bash
# Replace-run benchmark: the engine against sd, sed -i, perl -pi, cp+sync
# and a bare write+fsync+rename loop, all measured in this one run, and
# the ratios printed. The data is generated under bench/data (not kept in
# git). Each measurement is the best of $REPEAT runs on a fresh copy.
#
#   bench/replace_bench.sh            (BIG_MB=500 REPEAT=2 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_BENCH=1 scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target replace_driver >/dev/null
driver=$PWD/build/release/bench/replace_driver

BIG_MB=${BIG_MB:-500}
REPEAT=${REPEAT:-2}
data=$PWD/bench/data
work=$PWD/bench/data/work
mkdir -p "$data"

# ---- data ------------------------------------------------------------------
gen_chunk='srand(42);
  my @w = qw(alpha beta gamma delta quick brown fox lazy dog jumps over text line data file zaridev);
  my ($chunk, $i) = ("", 0);
  while (length($chunk) < (1 << 20)) {
    my $l = ""; $l .= $w[int rand @w] . " " while length($l) < 54;
    $l .= ($i++ % 2) ? "tail" : "needle"; $chunk .= "$l\n";
  }'
if [ ! -f "$data/big.txt" ] || [ "$(stat -c %s "$data/big.txt")" -lt $((BIG_MB * 1000000 - 2000000)) ]; then
  echo "generating ${BIG_MB} MB file..."
  perl -e "$gen_chunk"'
    open my $f, ">", $ARGV[1] or die; my $n = int($ARGV[0] * 1000000 / length $chunk) + 1;
    print $f $chunk for 1 .. $n;' "$BIG_MB" "$data/big.txt"
fi
if [ ! -d "$data/small" ]; then
  echo "generating 10,000 files of 8 KB..."
  mkdir -p "$data/small"
  perl -e "$gen_chunk"'
    my $piece = substr($chunk, 0, 8192); $piece =~ s/[^\n]*\z//;
    for my $k (1 .. 10000) { open my $f, ">", sprintf("%s/f%05d.txt", $ARGV[0], $k) or die; print $f $piece; }' \
    "$data/small"
fi
if [ ! -f "$data/lines.txt" ]; then
  echo "generating 5,000,000 short lines..."
  perl -e 'open my $f, ">", $ARGV[0] or die; for my $k (1 .. 5000000) { print $f "n$k ", ($k % 2 ? "needle" : "x"), "\n"; }' \
    "$data/lines.txt"
fi
big_bytes=$(stat -c %s "$data/big.txt")

# ---- measuring ---------------------------------------------------------------
# measure RESET_CMD CMD... : prints "seconds kib" of the best run.
measure() {
  local reset=$1; shift
  local best="" best_kib=0
  for ((r = 0; r < REPEAT; r++)); do
    eval "$reset"
    sync
    /usr/bin/time -f "%e %M" -o "$data/time.out" "$@" >/dev/null 2>"$data/stderr.out" ||
      { echo "failed: $* ($(cat "$data/stderr.out"))" >&2; exit 1; }
    local out
    out=$(tail -n 1 "$data/time.out")
    local s=${out% *} k=${out#* }
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
    [ "$k" -gt "$best_kib" ] && best_kib=$k
  done
  echo "$best $best_kib"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
report() {  # label ours peer target
  printf '  %-44s %6s s / %6s s = %s  (target <= %s)\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"
}

reset_big='rm -rf "$work"; mkdir -p "$work/big"; cp "$data/big.txt" "$work/big/big.txt"'
reset_small='rm -rf "$work"; mkdir -p "$work"; cp -r "$data/small" "$work/small"'
reset_lines='rm -rf "$work"; mkdir -p "$work/lines"; cp "$data/lines.txt" "$work/lines/lines.txt"'
f="$work/big/big.txt"

echo "big file: $((big_bytes / 1000000)) MB, best of $REPEAT"
read -r ours1 ours1_kib < <(measure "$reset_big" "$driver" run "$work/big" "*.txt" needle pinned)
read -r ours5 ours5_kib < <(measure "$reset_big" "$driver" run "$work/big" "*.txt" \
  needle pinned quick slow fox wolves lazy "" dog cat)
read -r sd1 _ < <(measure "$reset_big" sd -s needle pinned "$f")
read -r sed1 _ < <(measure "$reset_big" sed -i 's/needle/pinned/g' "$f")
read -r perl1 _ < <(measure "$reset_big" perl -pi -e 's/needle/pinned/g' "$f")
read -r cp1 _ < <(measure "$reset_big" sh -c "cp '$data/big.txt' '$work/big/copy' && sync")
echo "  ours: one pair $ours1 s, five pairs $ours5 s; sd $sd1 s, sed -i $sed1 s, perl -pi $perl1 s, cp+sync $cp1 s"
report "one pair vs sd -s" "$ours1" "$sd1" 0.5
report "one pair vs sed -i" "$ours1" "$sed1" 0.15
report "one pair vs perl -pi" "$ours1" "$perl1" "-"
report "one pair vs cp+sync" "$ours1" "$cp1" "-"
report "five pairs vs one pair" "$ours5" "$ours1" 2
peak=$(awk -v k="$ours1_kib" -v k5="$ours5_kib" -v b="$big_bytes" 'BEGIN { m = k > k5 ? k : k5; printf "%.2f", m * 1024 / b }')
echo "  peak memory / file size: $peak  (target <= 2.5; one pair $ours1_kib KiB, five pairs $ours5_kib KiB)"

echo "10,000 files of 8 KB"
read -r oursS _ < <(measure "$reset_small" "$driver" run "$work/small" "*.txt" needle pinned)
read -r bareS _ < <(measure "$reset_small" "$driver" bare "$work/small" "*.txt")
report "replace run vs bare write+fsync+rename" "$oursS" "$bareS" 1.5

echo "5,000,000 short lines"
read -r oursL _ < <(measure "$reset_lines" "$driver" run "$work/lines" "*.txt" needle pinned)
read -r sdL _ < <(measure "$reset_lines" sd -s needle pinned "$work/lines/lines.txt")
read -r sedL _ < <(measure "$reset_lines" sed -i 's/needle/pinned/g' "$work/lines/lines.txt")
report "replace run vs sd -s" "$oursL" "$sdL" "-"
report "replace run vs sed -i" "$oursL" "$sedL" "-"
rm -rf "$work"
