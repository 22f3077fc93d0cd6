#!/usr/bin/env bash
# The engine now against the engine at another commit, case by case, in one
# hyperfine group each: one large file with one and with five pairs, five
# million short lines, 10,000 small files, the splitter, and 5,000 files
# through zaridev with backup copies (written for LF files, the old files
# kept for CR LF ones). For a change
# that must not cost speed (a restructure), every ratio should stay within
# noise of 1.
#
#   bench/compare_bench.sh [COMMIT]   (the commit before HEAD by default;
#                                      BIG_MB=500 RUNS=10 WARMUP=1)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_big
need_small
need_lines
need_medium_crlf

BEFORE=$(git rev-parse --short "${1:-HEAD~1}")
old=$(driver_at "$BEFORE" "$data/before")
cmake --build "$data/before/build" --target zaridev >/dev/null
old_zaridev=$data/before/build/cli/zaridev
echo "the engine now against the engine at $BEFORE"

f=$work/big/big.txt
fresh_big="rm -rf $work; mkdir -p $work/big; cp $data/big.txt $f; sync"
five="needle pinned quick slow fox wolves lazy '' dog cat"
echo "one file of $(($(stat -c %s "$data/big.txt") / 1000000)) MB"
group "$fresh_big" \
  "now-1-pair=$driver run $work/big big.txt needle pinned" \
  "before-1-pair=$old run $work/big big.txt needle pinned" \
  "now-5-pairs=$driver run $work/big big.txt $five" \
  "before-5-pairs=$old run $work/big big.txt $five" \
  -- "one pair: now / before=now-1-pair/before-1-pair:1.03" \
  "five pairs: now / before=now-5-pairs/before-5-pairs:1.03"

echo "5,000,000 short lines"
l=$work/lines/lines.txt
group "rm -rf $work; mkdir -p $work/lines; cp $data/lines.txt $l; sync" \
  "now=$driver run $work/lines lines.txt needle pinned" \
  "before=$old run $work/lines lines.txt needle pinned" \
  -- "now / before=now/before:1.03"

echo "10,000 files of 8 KB"
group "rm -rf $work; mkdir -p $work; cp -r $data/small $work/small; sync" \
  "now=$driver run $work/small '*.txt' needle pinned" \
  "before=$old run $work/small '*.txt' needle pinned" \
  -- "now / before=now/before:1.03"

echo "splitting the large file into pieces of 1000 lines"
s=$work/split
group "rm -rf $work; mkdir -p $s; cp $data/big.txt $s/big.txt; sync" \
  "now=$driver split $s big.txt 1000" \
  "before=$old split $s big.txt 1000" \
  -- "now / before=now/before:1.03"

# Both with the window's line rule (--crlf): a build from before it was an
# option ran that rule by default, and a later one keeps line ends unless asked.
old_crlf=$("$old_zaridev" replace --help 2>/dev/null | grep -q -- '--crlf' && echo --crlf || true)
for kind in medium medium-crlf; do
  echo "5,000 files of 43 KB ($kind) through zaridev with backup copies"
  group "rm -rf $work; mkdir -p $work; cp -r $data/$kind $work/medium; sync" \
    "now=$zaridev replace $work/medium '*.txt' -s needle -r pinned --backup --crlf" \
    "before=$old_zaridev replace $work/medium '*.txt' -s needle -r pinned --backup $old_crlf" \
    -- "now / before=now/before:1.03"
done

if [ "${INSTRUCTIONS:-1}" = 1 ] && command -v valgrind >/dev/null; then
  echo "instructions (callgrind) on a 20 MB file, 1,000,000 lines, 1,000 small files"
  cg=$work/cg
  rm -rf "$cg"; mkdir -p "$cg/small"
  head -c 20000000 "$data/big.txt" >"$cg/big.txt"
  head -n 1000000 "$data/lines.txt" >"$cg/lines.txt"
  cp $(ls -d "$data"/small/* | head -1000) "$cg/small/"
  mkdir -p "$cg/one" "$cg/lines1"; mv "$cg/big.txt" "$cg/one/"; mv "$cg/lines.txt" "$cg/lines1/"
  # compare LABEL SOURCE-FOLDER MODE FILTER ARGS...: the instructions of one
  # run of each engine on a fresh copy of the folder, and their ratio.
  compare() {
    local label=$1 source=$2 mode=$3 filter=$4 counts=()
    shift 4
    for program in "$driver" "$old"; do
      rm -rf "$cg/w"; cp -r "$cg/$source" "$cg/w"
      counts+=("$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$mode" "$cg/w" "$filter" "$@" 2>&1 >/dev/null |
        sed -n 's/.*refs: *//p' | tr -d ,)")
    done
    awk -v l="$label" -v a="${counts[0]}" -v b="${counts[1]}" \
      'BEGIN { printf "  %-24s now %12d   before %12d   now / before %6.3f\n", l, a, b, a / b }'
  }
  compare "one pair" one run big.txt needle pinned
  compare "five pairs" one run big.txt needle pinned quick slow fox wolves lazy '' dog cat
  compare "lines, one pair" lines1 run lines.txt needle pinned
  compare "small files, one pair" small run '*.txt' needle pinned
  compare "splitter" one split big.txt 1000
fi
rm -rf "$work"
