#!/usr/bin/env bash
# The job's figures (bench/README.md, "The job and huerestore") as
# alternating pairs (bench/alternate.sh), on 2,000 one-record files in 20
# folders:
#   job       HUESHIFT_BACKUP=DIR hueshift against what a careful person
#             does by hand: cp -a of the files into a folder, one sync -f,
#             then the plain run; and against the plain run alone;
#   restore   huerestore DIR against cp -a of the originals back over the
#             converted files and one sync -f.
# Every round gets folders of its own, made before the round (on an ext4
# without a journal, deleting the last round's folder just before a job
# makes it far slower: see "fresh folders" in README.md).
#
#   bench/job.sh [SCRATCH]
#
# Builds a Release binary in $HUESHIFT_BENCH_BUILD (default build/bench),
# makes the data in SCRATCH (default a new folder under /tmp, removed at the
# end) and prints one line per figure. $ROUNDS rounds (default 10).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${HUESHIFT_BENCH_BUILD:-$repo/build/bench}
rounds=${ROUNDS:-10}
source "$here/alternate.sh"

build_release "$repo" "$build" hueshift huerestore mkmenu bench_make_tree
hr=$build/src/driver/huerestore
enter_scratch hueshift-job "$@"
rm -rf job restore && mkdir job restore

echo "== data"
"$mkmenu" --generate 80 25 1 1 one80.men # one record of one page
mkdir job/files
"$make_tree" one80.men job/files 20 100 # 2,000 files
# Folders for every run of the job and of cp -a (the warm-up's too).
runs=$((rounds + 1))
for ((i = 0; i < runs; ++i)); do mkdir "job/bak.$i"; done
echo 0 >job/a
echo 0 >job/b
# For the restores: a converted tree and its job per run, and a converted
# copy for cp -a to write the originals back over.
for ((i = 0; i < runs; ++i)); do
  mkdir "restore/tree.$i" "restore/bak.$i"
  "$make_tree" one80.men "restore/tree.$i" 20 100
  (cd "restore/tree.$i" && HUESHIFT_BACKUP=../bak.$i "$hs" '*.*/s' >/dev/null)
  cp -a "restore/tree.$i" "restore/copy.$i"
done
echo 0 >restore/a
echo 0 >restore/b
sync -f .
sleep 3 # directory times in the past: see "fresh directories" in README.md

# next FILE: the number in FILE, which is then one more.
next() { echo "n=\$(cat $1); echo \$((n + 1)) >$1;"; }
job="$(next "$scratch/job/a") HUESHIFT_BACKUP=../bak.\$n $hs '*.*/s'"
by_hand="$(next "$scratch/job/b") cp -a . ../cp.\$n && sync -f ../cp.\$n && $hs '*.*/s'"
plain="$hs '*.*/s'"
restore="$(next "$scratch/restore/a") cd tree.\$n && $hr ../bak.\$n"
cp_back="$(next "$scratch/restore/b") cp -a bak.\$n/C/. copy.\$n/ && sync -f copy.\$n"

echo "== cpus $HUESHIFT_BENCH_CPUS, $(nproc) threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   columns: the job (or huerestore), then the others; ratios to each"
alternate job "$scratch/job/files" "$rounds" "$job" "$by_hand" "$plain"
alternate restore "$scratch/restore" "$rounds" "$restore" "$cp_back"
