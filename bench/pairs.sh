#!/usr/bin/env bash
# The figures of bench/README.md as alternating pairs: every command of a
# figure run in turn, round after round, pinned to the same cores (see
# bench/alternate.sh), so that the load of a shared machine falls on both.
#
#   bench/pairs.sh [SCRATCH]
#
# Builds a Release binary in $HUESHIFT_BENCH_BUILD (default build/bench), makes
# the data in SCRATCH (default a new folder under /tmp, about 1.5 GB; kept when
# given, so that a second run reuses it) and prints one line per figure:
# the mean times, each ratio to the first command with its spread over the
# rounds, and the load average before and after. $ROUNDS rounds (default 10).
# Needs: scripts/deps.sh bench (strace, /usr/bin/time).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${HUESHIFT_BENCH_BUILD:-$repo/build/bench}
rounds=${ROUNDS:-10}
source "$here/alternate.sh"

build_release "$repo" "$build" hueshift hueview mkmenu bench_rewrite bench_floor bench_make_tree

enter_scratch hueshift-pairs "$@"

if [ ! -e ready ]; then
  echo "== data"
  "$mkmenu" --generate 80 25 16 16 page80.men    # 16 records of 16 pages of 4000 bytes
  "$mkmenu" --generate 132 44 11 8 page132.men   # 8 records of 11 pages of 11616 bytes
  "$mkmenu" --generate 80 25 2 20 rec20.men      # 20 records of 2 pages: 160 KB
  "$mkmenu" --generate 80 25 1 1 one80.men       # one page
  mkdir conv large rec20 small walk wide
  "$make_tree" page80.men conv 2 64              # 128 files, 128 MiB
  "$make_tree" page132.men large 2 64            # 128 files, 128 MiB
  "$make_tree" rec20.men rec20 4 80              # 320 files of 160 KB
  "$make_tree" one80.men small 200 100           # 20,000 one-page files
  "$make_tree" - walk 2000 100                   # 200,000 empty files
  # One file in a hundred is a help file: *.HLP/S selects 1 %.
  for d in walk/D*; do mv "$d/F0000001.MEN" "$d/F0000001.HLP"; done
  "$make_tree" - wide 0 1000000                  # 1,000,000 entries in one folder
  mkdir tiny && "$make_tree" - tiny 0 10
  sleep 3   # directory times in the past: see "fresh directories" in README.md
  touch ready
fi

echo "== cpus $HUESHIFT_BENCH_CPUS, $(nproc) threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   columns: hueshift, then the others; ratios of hueshift to each"
alternate conv conv "$rounds" "$hs '*.*/s'" "$floor ." "$rewrite ."
alternate large large "$rounds" "$hs '*.*/s'" "$floor ." "$rewrite ."
alternate rec20 rec20 "$rounds" "$hs '*.*/s'" "$floor ." "$rewrite ."
alternate small small "$rounds" "$hs '*.*/s'" "$rewrite ." "$floor ."
alternate walk_nomatch walk "$rounds" "$hs 'NOMATCH*.*/s'" "find . -printf '%T@ %m\n'"
alternate walk_hlp walk "$rounds" "$hs '*.HLP/s'" "find . -printf '%T@ %m\n'"
alternate dry_small small "$rounds" "$hv --dry-run '*.*/s'" "$hs '*.*/s'"
alternate dry_conv conv "$rounds" "$hv --dry-run '*.*/s'" "$hs '*.*/s'"
alternate dry_walk walk "$rounds" "$hv --dry-run 'NOMATCH*.*/s'" "$hs 'NOMATCH*.*/s'"

echo "== memory (peak RSS, KiB)"
rss() { (cd "$1" && /usr/bin/time -f %M -o "$results/rss.tmp" "${@:2}" >/dev/null 2>&1) || true; tail -n 1 "$results/rss.tmp"; }
rss_tiny=$(rss tiny "$hs" 'NOMATCH*.*')
rss_wide=$(rss wide "$hs" 'NOMATCH*.*')
rss_wide_all=$(rss wide "$hs" '*.*')
rss_find=$(rss wide find . -printf '%T@ %m\n')
echo "1M entries: hueshift NOMATCH $rss_wide, *.* $rss_wide_all, 10 entries $rss_tiny, find $rss_find;" \
  "$(( (rss_wide - rss_tiny) * 1024 / 1000000 )) B per entry (NOMATCH)," \
  "$(( (rss_wide_all - rss_tiny) * 1024 / 1000000 )) B per entry (*.*)" | tee -a results/figures.txt

echo "== system calls (strace -f -c), one run each"
calls() { (cd "$1" && strace -f -c -o "$results/$2.strace" "${@:3}" >/dev/null 2>&1) || true
  awk '$4 ~ /^[0-9]+$/ && $NF != "total" {printf "%s %s, ", $NF, $4} $NF == "total" {printf "total %s", $4}' \
    "$results/$2.strace"; echo; }
echo "conv (128 files of 16 records): $(calls conv st_conv "$hs" '*.*/s')" | tee -a results/figures.txt
echo "rec20 (320 files of 20 records): $(calls rec20 st_rec20 "$hs" '*.*/s')" | tee -a results/figures.txt
echo "small (20,000 one-page files): $(calls small st_small "$hs" '*.*/s')" | tee -a results/figures.txt
echo "small, rewrite: $(calls small st_small_rw "$rewrite" .)" | tee -a results/figures.txt
echo "walk NOMATCH: $(calls walk st_walk "$hs" 'NOMATCH*.*/s')" | tee -a results/figures.txt
echo "walk *.HLP: $(calls walk st_hlp "$hs" '*.HLP/s')" | tee -a results/figures.txt
echo "walk, find: $(calls walk st_find find . -printf '%T@ %m\n')" | tee -a results/figures.txt
echo "dry run, small: $(calls small st_dry_small "$hv" --dry-run '*.*/s')" | tee -a results/figures.txt
echo "dry run, walk: $(calls walk st_dry_walk "$hv" --dry-run 'NOMATCH*.*/s')" | tee -a results/figures.txt
echo "== figures in $results/figures.txt"
