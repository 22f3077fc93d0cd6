#!/usr/bin/env bash
# Replace-run benchmark: the engine against sd and sed (which never flush),
# a copy that reaches the disk (and one that replaces the file, and so
# frees the old one's blocks, as every replacing run must), the floor
# program (the same job done safely in plain C, in groups of 100 files)
# and the engine as it was at $BASELINE;
# zaridev with backup copies against without (LF files, whose copies are
# written, and CR LF files, whose old files are their copies); the window
# against zaridev (--crlf: the same work; zaridev's default keeps line ends);
# zaridev's patterns (-E against sd's regular expressions, -i and -E on a
# plain pair against the plain pair).
# All measured in this one run with hyperfine; ratios on min and median.
#
#   bench/replace_bench.sh        (BIG_MB=500 RUNS=10 WARMUP=1 by default)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_big
need_small
need_medium_crlf
need_lines
big_bytes=$(stat -c %s "$data/big.txt")

# The engine before the speed work, for the many-small-files case.
BASELINE=${BASELINE:-d4fcde1}
old_driver=$(driver_at "$BASELINE" "$data/baseline")

# CASES picks the cases to run (all seven by default).
CASES=${CASES:-"big lines small backup window cli patterns"}
want() { [[ " $CASES " == *" $1 "* ]]; }

f=$work/big/big.txt
if want big; then
echo "one file of $((big_bytes / 1000000)) MB"
group "rm -rf $work; mkdir -p $work/big; cp $data/big.txt $f; sync" \
  "ours-1-pair=$driver run $work/big big.txt needle pinned" \
  "ours-5-pairs=$driver run $work/big big.txt needle pinned quick slow fox wolves lazy '' dog cat" \
  "sd=sd -s needle pinned $f" \
  "floor=$floor needle pinned $f" \
  "cp+sync=sh -c 'cp $f $f.copy && sync'" \
  "cp+mv+sync=sh -c 'cp $f $f.new && mv $f.new $f && sync'" \
  -- "one pair / cp + sync=ours-1-pair/cp+sync:1.15" "one pair / sd=ours-1-pair/sd:0.6" \
  "one pair / cp + mv + sync (frees the old file)=ours-1-pair/cp+mv+sync:-" \
  "five pairs / one pair=ours-5-pairs/ours-1-pair:1.6" "one pair / floor=ours-1-pair/floor:-" "floor / sd=floor/sd:-"
rm -rf "$work"; mkdir -p "$work/big"; cp "$data/big.txt" "$f"
one=$(peak_kib "$driver" run "$work/big" "*.txt" needle pinned)
cp "$data/big.txt" "$f"
five=$(peak_kib "$driver" run "$work/big" "*.txt" needle pinned quick slow fox wolves lazy "" dog cat)
awk -v a="$one" -v b="$five" -v s="$big_bytes" 'BEGIN {
  printf "  peak memory / file size: one pair %.2f, five pairs %.2f (target <= 1.3)\n", a * 1024 / s, b * 1024 / s }'

fi

if want lines; then
echo "5,000,000 short lines"
l=$work/lines/lines.txt
group "rm -rf $work; mkdir -p $work/lines; cp $data/lines.txt $l; sync" \
  "ours=$driver run $work/lines lines.txt needle pinned" \
  "sd=sd -s needle pinned $l" \
  "floor=$floor needle pinned $l" \
  -- "ours / sd=ours/sd:1.0" "ours / floor=ours/floor:-"

fi

if want small; then
echo "10,000 files of 8 KB"
group "rm -rf $work; mkdir -p $work; cp -r $data/small $work/small; sync" \
  "ours=$driver run $work/small '*.txt' needle pinned" \
  "baseline=$old_driver run $work/small '*.txt' needle pinned" \
  "sd=sh -c 'sd -s needle pinned $work/small/*.txt'" \
  "sed=sh -c 'sed -i s/needle/pinned/g $work/small/*.txt'" \
  "floor=sh -c '$floor needle pinned $work/small/*.txt'" \
  -- "ours / sd=ours/sd:1.0" "ours / sed -i=ours/sed:-" "ours / floor=ours/floor:-" \
  "ours / engine at $BASELINE=ours/baseline:0.7"
fi

if want backup; then
echo "5,000 files of 43 KB through zaridev, with and without backup copies"
group "rm -rf $work; mkdir -p $work; cp -r $data/medium $work/medium; sync" \
  "backup=$zaridev replace $work/medium '*.txt' -s needle -r pinned --backup" \
  "no-backup=$zaridev replace $work/medium '*.txt' -s needle -r pinned --no-backup" \
  "sd=sh -c 'sd -s needle pinned $work/medium/*.txt'" \
  "floor=sh -c '$floor needle pinned $work/medium/*.txt'" \
  "floor-backup=sh -c '$floor -b needle pinned $work/medium/*.txt'" \
  -- "backup / no backup=backup/no-backup:1.3" "floor: backup / no backup=floor-backup/floor:-" \
  "backup / floor with backup=backup/floor-backup:-" "no backup / sd=no-backup/sd:-"
echo "the same 5,000 files with CR LF line ends: each copy is the old file itself"
group "rm -rf $work; mkdir -p $work; cp -r $data/medium-crlf $work/medium; sync" \
  "backup=$zaridev replace $work/medium '*.txt' -s needle -r pinned --backup" \
  "no-backup=$zaridev replace $work/medium '*.txt' -s needle -r pinned --no-backup" \
  "floor=sh -c '$floor needle pinned $work/medium/*.txt'" \
  "floor-backup=sh -c '$floor -b needle pinned $work/medium/*.txt'" \
  -- "backup / no backup=backup/no-backup:1.3" "floor: backup / no backup=floor-backup/floor:-"
fi

if want window; then
echo "10,000 files of 8 KB through the window (offscreen) and through zaridev"
group "rm -rf $work; mkdir -p $work; cp -r $data/small $work/small; sync" \
  "window=env QT_QPA_PLATFORM=offscreen $window_bench --run $work/small '*.txt' needle pinned" \
  "zaridev=$zaridev replace $work/small '*.txt' -s needle -r pinned --no-backup --crlf" \
  -- "window / zaridev=window/zaridev:1.1"
fi

if want cli; then
echo "zaridev on the $((big_bytes / 1000000)) MB file, one pair"
group "rm -rf $work; mkdir -p $work/big; cp $data/big.txt $f; sync" \
  "engine=$driver run $work/big big.txt needle pinned" \
  "zaridev=$zaridev replace $work/big big.txt -s needle -r pinned --no-backup --crlf" \
  "zaridev-dry-run=$zaridev replace $work/big big.txt -s needle -r pinned --no-backup --crlf -n" \
  "zaridev-kept=$zaridev replace $work/big big.txt -s needle -r pinned --no-backup" \
  "sd=sd -s needle pinned $f" \
  -- "zaridev / engine alone=zaridev/engine:1.05" "dry run / real run=zaridev-dry-run/zaridev:0.5" \
  "line ends kept (the default) / sd=zaridev-kept/sd:0.8"
fi
if want patterns; then
echo "zaridev's patterns on the $((big_bytes / 1000000)) MB file: a regular expression with two groups"
echo "(it matches on every second line), the plain pair ignoring case, and given with --regex"
group "rm -rf $work; mkdir -p $work/big; cp $data/big.txt $f; sync" \
  "regex=$zaridev replace $work/big big.txt -E -s '([a-z]+) (needle)' -r '\$2 \$1' --no-backup" \
  "sd-regex=sd '([a-z]+) (needle)' '\$2 \$1' $f" \
  "ignore-case=$zaridev replace $work/big big.txt -i -s needle -r pinned --no-backup" \
  "plain=$zaridev replace $work/big big.txt -s needle -r pinned --no-backup" \
  "regex-plain=$zaridev replace $work/big big.txt -E -s needle -r pinned --no-backup" \
  -- "regex pair / sd=regex/sd-regex:0.8" "-i plain pair / plain pair=ignore-case/plain:1.3" \
  "plain pair given with --regex / plain pair=regex-plain/plain:1.05"
fi
rm -rf "$work"
