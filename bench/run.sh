#!/usr/bin/env bash
# Measures hueshift against its baselines and prints the table of figures.
#
#   bench/run.sh [SCRATCH_PARENT]
#
# Builds a Release binary (in $HUESHIFT_BENCH_BUILD, default build/bench),
# makes the data with the project's fixture writer (mkmenu --generate) in a
# scratch folder under SCRATCH_PARENT (default /tmp; about 2.5 GB), runs
# every figure once and removes the scratch folder again. Whole programs are
# timed with hyperfine, both commands of a figure in one run after one
# warm-up run, so the data sits in the page cache; the figure is the ratio
# of the means. Inner loops run under Google Benchmark. System calls are
# counted with strace -c on smaller trees of the same shape.
# Needs: scripts/deps.sh bench (hyperfine, strace, jq, time, libbenchmark-dev).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${HUESHIFT_BENCH_BUILD:-$repo/build/bench}
parent=${1:-/tmp}

for tool in hyperfine strace jq /usr/bin/time cmake ninja; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done

echo "== build (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUESHIFT_TESTS=OFF \
  -DHUESHIFT_BENCH=ON >/dev/null
cmake --build "$build" --target hueshift mkmenu bench_rewrite bench_make_tree bench_micro >/dev/null
hs=$build/src/driver/hueshift
mkmenu=$build/tools/mkmenu
rewrite=$build/bench/bench_rewrite
make_tree=$build/bench/bench_make_tree
micro=$build/bench/bench_micro

scratch=$(mktemp -d "$parent/hueshift-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
results=$scratch/results
mkdir results

echo "== machine"
{
  echo "cpu:    $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) threads"
  echo "memory: $(free -g | awk '/^Mem:/ {print $2}') GiB"
  echo "kernel: $(uname -sr)"
  echo "disk:   $(findmnt -n -o FSTYPE -T "$scratch") at $parent ($(findmnt -n -o SOURCE -T "$scratch"))"
  echo "c++:    $(c++ --version | head -1)"
  echo "tools:  $(hyperfine --version), $(strace -V | head -1)"
} | tee results/machine.txt

echo "== data (mkmenu --generate, copied by bench_make_tree)"
"$mkmenu" --generate 80 25 16 16 page80.men     # 16 records of 16 pages of 4000 bytes: 1,024,352 bytes
"$mkmenu" --generate 132 44 11 8 page132.men    # 8 records of 11 pages of 11616 bytes: 1,022,384 bytes
"$mkmenu" --generate 80 25 1 1 one80.men        # one record of one page: 4022 bytes
mkdir conv large small walk growth check_a check_b st_conv st_small st_walk
"$make_tree" page80.men conv 4 131              # 524 files, 512 MiB
"$make_tree" page132.men large 4 131            # 524 files, 511 MiB
"$make_tree" one80.men small 200 100            # 20,000 files
"$make_tree" - walk 2000 100                    # 200,000 empty files
for n in 1000 10000 100000; do
  dir=growth/G$((n / 1000))K
  mkdir "$dir"
  "$make_tree" one80.men "$dir" 0 $n
done
"$make_tree" page80.men check_a 2 2
"$make_tree" page80.men check_b 2 2
"$make_tree" page80.men st_conv 1 4             # strace: 4 files, 1024 pages, 64 records
"$make_tree" one80.men st_small 20 100          # strace: 2,000 one-page files
"$make_tree" - st_walk 200 100                  # strace: 20,000 entries
du -sh conv large small walk growth | tr '\n' ' '; echo
# Directory times must lie in the past before a run: a directory changed in
# the last two seconds is read again on every lookup.
sleep 3

echo "== sanity"
(cd check_a && "$hs" '*.*/s' >/dev/null)
"$rewrite" check_b
cmp <(cat check_a/*/*) <(cat check_b/*/*) || { echo "run.sh: hueshift and rewrite disagree" >&2; exit 1; }
set +e
(cd walk && "$hs" 'NOMATCH*.*/s' >"$results/nomatch.txt"); status=$?
set -e
[ $status -eq 2 ] && grep -q 'file not found' results/nomatch.txt ||
  { echo "run.sh: NOMATCH walk gave status $status" >&2; exit 1; }
echo "hueshift and rewrite write the same bytes; the NOMATCH walk ends with status 2"

# pair NAME DIR CMD_A CMD_B [hyperfine options]: times both, prints the ratio.
pair() {
  local name=$1 dir=$2 a=$3 b=$4
  shift 4
  (cd "$dir" && hyperfine -N --warmup 1 --style basic "$@" --export-json "$results/$name.json" \
    -n hueshift "$a" -n baseline "$b") | grep -E 'Time|±' | sed 's/^/   /'
  jq -r '.results[0].mean / .results[1].mean' "$results/$name.json" >"$results/$name.ratio"
}
# trio NAME DIR CMD_A CMD_B CMD_C: as pair, with a third command (the
# baseline with its map as a compile-time constant) timed in the same run.
trio() {
  local name=$1 dir=$2 a=$3 b=$4 c=$5
  (cd "$dir" && hyperfine -N --warmup 1 --style basic --export-json "$results/$name.json" \
    -n hueshift "$a" -n baseline "$b" -n constant "$c") | grep -E 'Time|±' | sed 's/^/   /'
  jq -r '.results[0].mean / .results[1].mean' "$results/$name.json" >"$results/$name.ratio"
  jq -r '.results[0].mean / .results[2].mean' "$results/$name.json" >"$results/$name.constant_ratio"
}
mean_ms() { jq -r ".results[$2].mean * 1000 | . * 10 | round / 10" "$results/$1.json"; }

echo "== conversion (80x25 pages)"
trio conv conv "$hs '*.*/s'" "$rewrite ." "$rewrite --constant-map ."
echo "== conversion, large pages (132x44)"
trio large large "$hs '*.*/s'" "$rewrite ." "$rewrite --constant-map ."
echo "== many small files"
pair small small "$hs '*.*/s'" "$rewrite ."
echo "== walk"
pair walk walk "$hs 'NOMATCH*.*/s'" "find . -printf '%T@ %m\n'" -i
echo "== growth (one directory, one-page files)"
(cd growth && hyperfine -N --warmup 1 --style basic --export-json "$results/growth.json" \
  -n 1000 "$hs 'G1K\\*.*'" -n 10000 "$hs 'G10K\\*.*'" -n 100000 "$hs 'G100K\\*.*'") |
  grep -E 'Time|±' | sed 's/^/   /'
jq -r '[.results[] | .mean / (.command | tonumber) * 1e6] | map(. * 100 | round / 100) | @tsv' \
  "$results/growth.json" >results/growth.per_file_us
jq -r '(.results[2].mean / 100000) / (.results[0].mean / 1000)' "$results/growth.json" >results/growth.ratio

echo "== memory (peak RSS)"
rss_kib() { # DIR ARG: peak resident set of one hueshift run, in KiB
  (cd "$1" && /usr/bin/time -f %M -o "$results/rss.tmp" "$hs" "$2" >/dev/null) || true
  tail -n 1 "$results/rss.tmp"
}
rss_walk=$(rss_kib walk 'NOMATCH*.*/s')
rss_100k_walk=$(rss_kib growth 'G100K\NOMATCH*.*')
rss_100k_conv=$(rss_kib growth 'G100K\*.*')
rss_100k=$((rss_100k_walk > rss_100k_conv ? rss_100k_walk : rss_100k_conv))
echo "   walk tree: $rss_walk KiB; 100,000 entries: $rss_100k_walk KiB (walk), $rss_100k_conv KiB (conversion)"

echo "== system calls (strace -c -f)"
# count FILE NAME: calls of one system call in an strace -c summary
count() { awk -v n="$2" '$NF == n && $4 ~ /^[0-9]+$/ {print $4; found = 1} END {if (!found) print 0}' "$1"; }
total() { awk '$NF == "total" {print $4}' "$1"; }
trace() { # NAME DIR ARGS...: strace summary of one run in DIR
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && strace -f -c -o "$results/$name.strace" "$@" >/dev/null) || true
}
# getxattrat (Linux 6.13+) is too new for strace 6.1's table: -c leaves it
# out, a plain trace shows it as syscall_0x1d0. Counted from a plain trace.
xattr_calls() { # DIR ARGS...: getxattrat calls of one run in DIR
  local dir=$1
  shift
  (cd "$dir" && strace -f -o "$results/plain.strace" "$@" >/dev/null) || true
  grep -c 'getxattrat\|syscall_0x1d0' "$results/plain.strace" || true
}
trace st_conv st_conv "$hs" '*.*/s'
trace st_small st_small "$hs" '*.*/s'
trace st_small_base st_small "$rewrite" .
trace st_walk st_walk "$hs" 'NOMATCH*.*/s'
trace st_walk_find st_walk find . -printf '%T@ %m\n'
xs=$(xattr_calls st_small "$hs" '*.*/s') xw=$(xattr_calls st_walk "$hs" 'NOMATCH*.*/s')
pages=1024 records=64 conv_files=4
small_files=2000 walk_entries=20000 walk_dirs=200
sc=$results/st_conv.strace ss=$results/st_small.strace sw=$results/st_walk.strace
{
  echo "conversion, 4 files of 256 pages (64 records):"
  echo "  pread64 $(count "$sc" pread64), pwrite64 $(count "$sc" pwrite64) for $pages pages in $records records" \
    "(page by page: $((pages + 2 * records)) and $pages),"
  echo "  everything else $(( $(total "$sc") - $(count "$sc" pread64) - $(count "$sc" pwrite64) )) calls for the run"
  echo "one-page files, 2,000 files in 20 directories:"
  echo "  hueshift $(total "$ss") calls ($(awk -v t="$(total "$ss")" -v f=$small_files 'BEGIN {printf "%.1f", t / f}') per file):" \
    "$(awk '$4 ~ /^[0-9]+$/ && $NF != "total" {printf "%s %s, ", $NF, $4}' "$ss")"
  echo "  + getxattrat $xs (not in strace -c): $(( $(total "$ss") + xs )) in all," \
    "$(awk -v t="$(( $(total "$ss") + xs ))" -v f=$small_files 'BEGIN {printf "%.1f", t / f}') per file"
  echo "  rewrite  $(total "$results/st_small_base.strace") calls" \
    "($(awk -v t="$(total "$results/st_small_base.strace")" -v f=$small_files 'BEGIN {printf "%.1f", t / f}') per file)"
  echo "  output: $(count "$ss" write) write calls"
  echo "walk, 20,000 empty files in 200 directories (NOMATCH):"
  echo "  statx $(count "$sw" statx) ($(awk -v a="$(count "$sw" statx)" -v e=$walk_entries 'BEGIN {printf "%.2f", a / e}') per entry)," \
    "lgetxattr $(count "$sw" lgetxattr), getxattr $(count "$sw" getxattr)," \
    "getdents64 $(count "$sw" getdents64) ($(awk -v a="$(count "$sw" getdents64)" -v d=$((walk_dirs + 1)) 'BEGIN {printf "%.2f", a / d}') per directory)," \
    "openat $(count "$sw" openat), total $(total "$sw")"
  echo "  + getxattrat $xw ($(awk -v a="$xw" -v e=$walk_entries 'BEGIN {printf "%.2f", a / e}') per entry, not in strace -c):" \
    "$(( $(total "$sw") + xw )) in all"
  echo "  find: total $(total "$results/st_walk_find.strace") (newfstatat $(count "$results/st_walk_find.strace" newfstatat)," \
    "getdents64 $(count "$results/st_walk_find.strace" getdents64))"
} | tee results/syscalls.txt | sed 's/^/   /'

echo "== inner loops (Google Benchmark)"
"$micro" --benchmark_min_time=0.5 --benchmark_out="$results/micro.json" --benchmark_out_format=json |
  sed 's/^/   /'
gbps=$(jq -r '.benchmarks[] | select(.name == "BM_TranslateAttributes/4000") | .bytes_per_second / 1e9' \
  "$results/micro.json")
gbps_large=$(jq -r '.benchmarks[] | select(.name == "BM_TranslateAttributes/11616") | .bytes_per_second / 1e9' \
  "$results/micro.json")
gbps_scalar=$(jq -r '.benchmarks[] | select(.name == "BM_Translate_scalar/4000") | .bytes_per_second / 1e9' \
  "$results/micro.json")
match_ns=$(jq -r '.benchmarks[] | select(.name == "BM_MatchName") | .cpu_time' "$results/micro.json")
parse_ns=$(jq -r '[.benchmarks[] | select(.name | startswith("BM_ParseFileSpec")) | .cpu_time | round | tostring]
  | join(", ")' "$results/micro.json")

# row FIGURE DATA MEASURED TARGET OK
row() { printf '| %-24s | %-52s | %-34s | %-26s | %-4s |\n' "$@"; }
verdict() { awk -v v="$1" -v l="$2" 'BEGIN {print (v <= l) ? "ok" : "MISS"}'; }
fmt() { awk -v v="$1" 'BEGIN {printf "%.2f", v}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }
r_conv=$(cat results/conv.ratio) r_large=$(cat results/large.ratio) r_small=$(cat results/small.ratio)
r_walk=$(cat results/walk.ratio) r_growth=$(cat results/growth.ratio)
limit_walk=$(( 16 * 1024 + 2002 * 100 / 1024 ))        # KiB; the largest directory is the root, 2,000 entries
limit_100k=$(( 16 * 1024 + 100002 * 100 / 1024 ))      # KiB
# What each entry of the large directory adds over the walk of small ones.
per_entry=$(( (rss_100k - rss_walk) * 1024 / 100002 ))
echo
echo "== results"
{
  row figure data measured target ""
  row "------------------------" "----------------------------------------------------" \
    "----------------------------------" "--------------------------" "----"
  row conversion "512 MiB, 524 files, 80x25 pages, vs rewrite" \
    "$(fmt "$r_conv") x ($(mean_ms conv 0) / $(mean_ms conv 1) ms)" "at most 1.2 x" "$(verdict "$r_conv" 1.2)"
  row "  constant-map baseline" "the same, vs rewrite --constant-map" \
    "$(fmt "$(cat results/conv.constant_ratio)") x ($(mean_ms conv 0) / $(mean_ms conv 2) ms)" "reported" "-"
  row "conversion, large pages" "the same bytes in 11616-byte pages, vs rewrite" \
    "$(fmt "$r_large") x ($(mean_ms large 0) / $(mean_ms large 1) ms)" "at most 1.1 x" "$(verdict "$r_large" 1.1)"
  row "  constant-map baseline" "the same, vs rewrite --constant-map" \
    "$(fmt "$(cat results/large.constant_ratio)") x ($(mean_ms large 0) / $(mean_ms large 2) ms)" "reported" "-"
  row "many small files" "20,000 one-page files in 200 dirs, vs rewrite" \
    "$(fmt "$r_small") x ($(mean_ms small 0) / $(mean_ms small 1) ms)" "at most 1.5 x" "$(verdict "$r_small" 1.5)"
  row walk "200,000 files in 2,000 dirs, NOMATCH vs find" \
    "$(fmt "$r_walk") x ($(mean_ms walk 0) / $(mean_ms walk 1) ms)" "at most 1.0 x" "$(verdict "$r_walk" 1.0)"
  row growth "1k / 10k / 100k one-page files in one dir" \
    "$(fmt "$r_growth") x ($(tr '\t' '/' <results/growth.per_file_us) us/file)" "last at most 1.3 x first" \
    "$(verdict "$r_growth" 1.3)"
  row "memory, walk" "peak RSS, the walk above" "$(mib "$rss_walk")" "16 MiB + 100 B x 2,002" \
    "$(verdict "$rss_walk" "$limit_walk")"
  row "memory, large directory" "peak RSS, 100,000 entries in one dir (walk, convert)" \
    "$(mib "$rss_100k_walk"), $(mib "$rss_100k_conv"); $per_entry B/entry" "16 MiB + 100 B x 100,002" \
    "$(verdict "$rss_100k" "$limit_100k")"
  row translation "translate_attributes, 4000-byte page" \
    "$(fmt "$gbps") GB/s ($(fmt "$gbps_large") GB/s at 11616)" "at least 10 GB/s" "$(verdict 10 "$gbps")"
  row "  scalar loop" "the reference variant, any map, 4000-byte page" "$(fmt "$gbps_scalar") GB/s" \
    "reported" "-"
  row "matching and parsing" "match_name; parse_file_spec, 5 specs, MemoryDos" \
    "$(fmt "$match_ns") ns; $parse_ns ns" "reported" "-"
} | tee results/table.md
