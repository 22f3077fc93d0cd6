# Shared by the benchmarks: builds the driver, generates the data under
# bench/data (never kept in git) and measures commands. Sourced, not run.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target engine_driver zaridev window_bench >/dev/null
driver=$PWD/build/bench/bench/engine_driver
zaridev=$PWD/build/bench/cli/zaridev
window_bench=$PWD/build/bench/bench/window_bench

BIG_MB=${BIG_MB:-500}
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
# need_files DIR COUNT BYTES: COUNT files of whole lines, about BYTES each,
# in $data/DIR.
need_files() {
if [ ! -d "$data/$1" ]; then
  echo "generating $2 files of $(($3 / 1000)) KB..."
  mkdir -p "$data/$1"
  perl -e "$gen_chunk"'
    my ($dir, $count, $bytes) = @ARGV;
    my $piece = substr($chunk, 0, $bytes); $piece =~ s/[^\n]*\z//;
    for my $k (1 .. $count) { open my $f, ">", sprintf("%s/f%05d.txt", $dir, $k) or die; print $f $piece; }' \
    "$data/$1" "$2" "$3"
fi
}
need_small() { need_files small 10000 8192; }
need_medium() { need_files medium 5000 43000; }
# The same files with CR LF line ends: Windows files, and every file after
# a first run.
need_medium_crlf() {
need_medium
if [ ! -d "$data/medium-crlf" ]; then
  echo "generating 5000 files of 43 KB with CR LF line ends..."
  mkdir -p "$data/medium-crlf"
  perl -e 'my ($from, $to) = @ARGV; opendir my $d, $from or die;
    for my $n (grep { /\.txt$/ } readdir $d) {
      open my $i, "<", "$from/$n" or die; local $/; my $t = <$i>; $t =~ s/\n/\r\n/g;
      open my $o, ">", "$to/$n" or die; print $o $t; }' "$data/medium" "$data/medium-crlf"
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
# Every group is measured by hfgroup.py: hyperfine, a fresh copy of the data
# before every run, warm-up, commands interleaved, min and median. Ten runs:
# sd's time on the large file wanders with the page cache (medians of five
# ranged from 0.83 s to 1.25 s on one machine), and ten keep the medians,
# and so the ratios, steady from one run of the benchmark to the next.
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-1}
group() {  # PREPARE name=cmd ... -- label=a/b:target ...
  local prepare=$1; shift
  python3 bench/hfgroup.py --prepare "$prepare" --runs "$RUNS" --warmup "$WARMUP" "$@"
}

# The floor: the same job done safely in plain C, no more.
floor=$PWD/build/bench/bench/floor
cc -O2 -o "$floor" bench/floor.c

# driver_at COMMIT DIR: the engine driver built from COMMIT in DIR (a
# worktree, built once and kept while COMMIT stays the same); prints its path.
driver_at() {
  local commit=$1 dir=$2
  if [ ! -x "$dir/build/bench/engine_driver" ] || [ "$(cat "$dir/commit" 2>/dev/null)" != "$commit" ]; then
    rm -rf "$dir"
    git worktree prune
    git worktree add -f --detach "$dir/src" "$commit" >/dev/null 2>&1
    cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$dir/build" --target engine_driver >/dev/null
    echo "$commit" >"$dir/commit"
  fi
  echo "$dir/build/bench/engine_driver"
}

# peak_kib CMD... : the peak memory of one run of the engine driver.
peak_kib() {
  "$@" | awk '{ print $(NF-1) }'
}
