#!/usr/bin/env bash
# Measures hueshift's figures as ratios of commands run alternately, pinned
# to the same cores, and prints one line per figure with the spread and the
# load; and the set-up the scripts share (build_release, enter_scratch).
# Sourced by bench/pairs.sh and bench/small_files.sh; usable on its own:
#
#   source bench/alternate.sh
#   alternate NAME DIR ROUNDS CMD_A CMD_B [CMD_C]
#
# One warm-up run of each command, then ROUNDS rounds of A, B (and C), each
# command timed on its own (wall clock). The figure is the ratio of the mean
# times of A and B (and A and C); the spread is the lowest and highest ratio
# of a single round. Commands run under `taskset -c $HUESHIFT_BENCH_CPUS`
# (default 2,3) from DIR; their output is thrown away. The load average is
# read before and after. Results go to $results/NAME.txt (one line of times in
# ms per round) and to standard output.

: "${HUESHIFT_BENCH_CPUS:=2,3}"

# build_release REPO BUILD TARGET...: configures a Release build with the
# benchmarks in BUILD, builds the targets and sets $hs, $hv, $mkmenu,
# $rewrite, $floor and $make_tree to the programs' paths.
build_release() {
  local repo=$1 build=$2
  shift 2
  echo "== build (Release) in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUESHIFT_TESTS=OFF \
    -DHUESHIFT_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
  # The programs' places in the build.
  hs=$build/src/driver/hueshift
  hv=$build/src/view/hueview
  mkmenu=$build/tools/mkmenu
  rewrite=$build/bench/bench_rewrite
  floor=$build/bench/bench_floor
  make_tree=$build/bench/bench_make_tree
}

# enter_scratch PREFIX [SCRATCH]: goes into SCRATCH (made if missing, kept
# afterwards), or into a new folder /tmp/PREFIX.XXXXXX removed at the end;
# sets $scratch, and $results (its results/, with an empty figures.txt).
enter_scratch() {
  if [ $# -ge 2 ]; then
    scratch=$2
    mkdir -p "$scratch"
  else
    scratch=$(mktemp -d "/tmp/$1.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
  fi
  cd "$scratch"
  results=$scratch/results
  mkdir -p results
  : >results/figures.txt
}

# now_ns: the wall clock in nanoseconds.
now_ns() { date +%s%N; }

# timed_ms DIR CMD: runs CMD in DIR pinned, prints its wall time in ms.
timed_ms() {
  local dir=$1 cmd=$2 start end
  start=$(now_ns)
  (cd "$dir" && taskset -c "$HUESHIFT_BENCH_CPUS" bash -c "$cmd" >/dev/null 2>&1) || true
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e6}'
}

alternate() {
  local name=$1 dir=$2 rounds=$3
  shift 3
  local cmds=("$@") load_before load_after i c line
  for c in "${cmds[@]}"; do timed_ms "$dir" "$c" >/dev/null; done
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  : >"$results/$name.txt"
  for ((i = 0; i < rounds; ++i)); do
    line=""
    for c in "${cmds[@]}"; do line+="$(timed_ms "$dir" "$c") "; done
    echo "$line" >>"$results/$name.txt"
  done
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  awk -v name="$name" -v lb="$load_before" -v la="$load_after" -v n="${#cmds[@]}" '
    { for (k = 1; k <= n; ++k) sum[k] += $k
      for (k = 2; k <= n; ++k) { r = $1 / $k
        if (NR == 1 || r < lo[k]) lo[k] = r
        if (NR == 1 || r > hi[k]) hi[k] = r } }
    END {
      line = sprintf("%-22s", name)
      for (k = 1; k <= n; ++k) line = line sprintf(" %9.1f", sum[k] / NR)
      line = line " ms;"
      for (k = 2; k <= n; ++k)
        line = line sprintf(" %.2f x (%.2f-%.2f)", sum[1] / sum[k], lo[k], hi[k])
      printf "%s; %d rounds, load %s-%s\n", line, NR, lb, la }' "$results/$name.txt" |
    tee -a "$results/figures.txt"
}
