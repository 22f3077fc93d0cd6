#!/usr/bin/env bash
# Splitter benchmark: the engine's splitter against split -l on the same
# file with 1000 lines per piece, with and without a sync after it,
# measured in this one run with hyperfine; ratios on min and median. Our
# pieces carry CR LF and are stored for certain before the run ends.
#
#   bench/split_bench.sh          (BIG_MB=500 RUNS=10 WARMUP=1 by default)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_big
big_bytes=$(stat -c %s "$data/big.txt")

s=$work/split
echo "splitting $((big_bytes / 1000000)) MB into pieces of 1000 lines"
group "rm -rf $work; mkdir -p $s; cp $data/big.txt $s/big.txt; sync" \
  "ours=$driver split $s big.txt 1000" \
  "split=sh -c 'cd $s && split -l 1000 big.txt piece_'" \
  "split+sync=sh -c 'cd $s && split -l 1000 big.txt piece_ && sync'" \
  -- "splitter / split -l 1000 + sync=ours/split+sync:1.1" "splitter / split -l 1000=ours/split:-"
rm -rf "$work"; mkdir -p "$s"; cp "$data/big.txt" "$s/big.txt"
echo "  peak memory of the splitter: $(peak_kib "$driver" split "$s" big.txt 1000) KiB"
rm -rf "$work"
