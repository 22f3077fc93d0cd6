#!/usr/bin/env bash
# Replace-run benchmark: the engine against sd, sed -i, perl -pi, cp+sync
# and a bare write+fsync+rename loop, all measured in this one run, and
# the ratios printed. Each measurement is the best of $REPEAT runs on a
# fresh copy of the data.
#
#   bench/replace_bench.sh            (BIG_MB=500 REPEAT=2 by default)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_big
need_small
need_lines
big_bytes=$(stat -c %s "$data/big.txt")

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
