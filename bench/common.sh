# Shared by the benchmarks: builds the driver, generates the data under
# bench/data (never kept in git) and measures commands. Sourced, not run.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
WITH_BENCH=1 scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target engine_driver >/dev/null
driver=$PWD/build/release/bench/engine_driver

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
need_big() {
if [ ! -f "$data/big.txt" ] || [ "$(stat -c %s "$data/big.txt")" -lt $((BIG_MB * 1000000 - 2000000)) ]; then
  echo "generating ${BIG_MB} MB file..."
  perl -e "$gen_chunk"'
    open my $f, ">", $ARGV[1] or die; my $n = int($ARGV[0] * 1000000 / length $chunk) + 1;
    print $f $chunk for 1 .. $n;' "$BIG_MB" "$data/big.txt"
fi
}
need_small() {
if [ ! -d "$data/small" ]; then
  echo "generating 10,000 files of 8 KB..."
  mkdir -p "$data/small"
  perl -e "$gen_chunk"'
    my $piece = substr($chunk, 0, 8192); $piece =~ s/[^\n]*\z//;
    for my $k (1 .. 10000) { open my $f, ">", sprintf("%s/f%05d.txt", $ARGV[0], $k) or die; print $f $piece; }' \
    "$data/small"
fi
}
need_lines() {
if [ ! -f "$data/lines.txt" ]; then
  echo "generating 5,000,000 short lines..."
  perl -e 'open my $f, ">", $ARGV[0] or die; for my $k (1 .. 5000000) { print $f "n$k ", ($k % 2 ? "needle" : "x"), "\n"; }' \
    "$data/lines.txt"
fi
}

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

