#!/usr/bin/env bash
# Splitter benchmark: the engine's splitter against split -l on the same
# file with 1000 lines per piece, measured in this one run; the ratio is
# printed. Our pieces carry CR LF and are written safely.
#
#   bench/split_bench.sh              (BIG_MB=500 REPEAT=2 by default)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_big
big_bytes=$(stat -c %s "$data/big.txt")

reset_split='rm -rf "$work"; mkdir -p "$work/split"; cp "$data/big.txt" "$work/split/big.txt"'
echo "splitting $((big_bytes / 1000000)) MB into pieces of 1000 lines, best of $REPEAT"
read -r ours ours_kib < <(measure "$reset_split" "$driver" split "$work/split" "big.txt" 1000)
pieces=$(ls "$work/split" | grep -c '_big.txt$')
read -r peer _ < <(measure "$reset_split" sh -c "cd '$work/split' && split -l 1000 big.txt piece_")
read -r peerSync _ < <(measure "$reset_split" sh -c "cd '$work/split' && split -l 1000 big.txt piece_ && sync")
report "splitter vs split -l 1000" "$ours" "$peer" 1.5
report "splitter vs split -l 1000 + sync" "$ours" "$peerSync" "-"
echo "  $pieces pieces; peak memory $ours_kib KiB"
rm -rf "$work"
