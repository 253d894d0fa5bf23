#!/usr/bin/env bash
# hueshift against its floor on small and middle-sized files, the price of
# each call hueshift makes per file that the floor does not, and the start-up
# of a run, as alternating pairs (bench/alternate.sh: each command in turn,
# round after round, pinned to the same cores).
#
#   bench/small_files.sh [SCRATCH]
#
# Builds a Release binary in $HUESHIFT_BENCH_BUILD (default build/bench), makes
# the data in SCRATCH (default a new folder under /tmp, about 260 MB; kept when
# given, so that a second run reuses it) and prints one line per figure: the
# mean times, the ratio of the first command to the second with its spread
# over the rounds, and the load average before and after. $ROUNDS rounds
# (default 12). Needs: scripts/deps.sh bench (strace).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${HUESHIFT_BENCH_BUILD:-$repo/build/bench}
rounds=${ROUNDS:-12}
source "$here/alternate.sh"

build_release "$repo" "$build" hueshift mkmenu bench_floor bench_make_tree

enter_scratch hueshift-small "$@"

if [ ! -e ready ]; then
  echo "== data"
  "$mkmenu" --generate 80 25 1 1 one80.men      # one page: 4022 bytes
  "$mkmenu" --generate 80 25 16 1 k64.men       # one record of 16 pages: 64022 bytes
  "$mkmenu" --generate 80 25 16 16 mb.men       # 16 records of 16 pages: 1 MB
  mkdir small k64 mb one
  "$make_tree" one80.men small 200 100          # 20,000 one-page files
  "$make_tree" k64.men k64 16 128               # 2,048 files of 64 KB
  "$make_tree" mb.men mb 2 64                   # 128 files of 1 MB
  "$make_tree" one80.men one 0 1                # a run of one file
  sleep 3   # directory times in the past: see "fresh directories" in README.md
  touch ready
fi

echo "== cpus $HUESHIFT_BENCH_CPUS, $(nproc) threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   columns: the first command, the second; the ratio of the first to the second"
alternate small_vs_floor small "$rounds" "$hs '*.*/s'" "$floor ."
alternate k64_vs_floor k64 "$rounds" "$hs '*.*/s'" "$floor ."
alternate mb_vs_floor mb "$rounds" "$hs '*.*/s'" "$floor ."

echo "== each call per file, on the 20,000 files: the floor with it / the floor"
# Each alone; the search's two; hueshift's calls now and before; and the
# same rules kept the other way round (every file opened at its listing, its
# status and attribute read through the descriptor).
for call in statx xattr dirstat fdstat fdxattr flock ofd getlk dup noatime \
  statx,xattr statx,xattr,dirstat,flock,ofd statx,xattr,dirstat,fdstat,flock,ofd,dup \
  fdstat,fdxattr fdstat,fdxattr,flock,ofd; do
  alternate "with_$call" small "$rounds" "$floor --with $call ." "$floor ."
done

echo "== start-up: 100 runs on one file / 100 runs of /bin/true"
alternate startup one "$rounds" "for i in \$(seq 100); do $hs F0000001.MEN; done" \
  "for i in \$(seq 100); do /bin/true; done"

echo "== system calls per file (strace -f -c, one run each, 20,000 files)"
calls() { (cd small && strace -f -c -o "$results/$1.strace" "${@:2}" >/dev/null 2>&1) || true
  awk '$4 ~ /^[0-9]+$/ && $NF != "total" && $4 >= 20000 {printf "%s %.2f, ", $NF, $4 / 20000}
       $NF == "total" {printf "all %.2f", $4 / 20000}' "$results/$1.strace"; echo; }
# getxattrat (Linux 6.13+) is missing from the table of older strace versions,
# which leave it out of -c: counted from a plain trace.
xattr_calls() { (cd small && strace -f -o "$results/$1.trace" "${@:2}" >/dev/null 2>&1) || true
  awk '/(^| )(getxattrat|syscall_0x1d0)\(/ {n++} END {printf "%.2f", n / 20000}' \
    "$results/$1.trace"; }
echo "hueshift: $(calls st_hs "$hs" '*.*/s'), getxattrat $(xattr_calls tr_hs "$hs" '*.*/s')" |
  tee -a results/figures.txt
echo "floor: $(calls st_floor "$floor" .)" | tee -a results/figures.txt
echo "== figures in $results/figures.txt"
