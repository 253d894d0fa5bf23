#!/usr/bin/env bash
# Measures hueshift converting a tree inside a FAT disk image against the
# same files in a host folder, and its memory on the image.
#
#   bench/fat_image.sh [SCRATCH_PARENT]
#
# Builds a Release binary (in $HUESHIFT_BENCH_BUILD, default build/bench),
# lays out two trees with the fixture writer (mkmenu --generate, copied by
# bench_make_tree): 2,000 one-page files in 20 directories, the same in one
# directory, and 64 files of 1 MB in 4; copies each into a FAT32 image with mcopy (which copies
# in the host's listing order, so the image's directory order is that order, not the folder's
# creation order: both hold the same files, converted in different orders), and times
# `hueshift TREE\*.*/s` on the host folder and through HUESHIFT_DRIVES on
# the image with hyperfine (one warm-up run; the image and the folder sit
# in the page cache). The figure is the ratio of the means; the target is
# at most 1.3 x. Peak RSS comes from /usr/bin/time.
# Needs: scripts/deps.sh bench and dosfstools, mtools.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${HUESHIFT_BENCH_BUILD:-$repo/build/bench}
parent=${1:-/tmp}
for tool in hyperfine jq /usr/bin/time mkfs.fat mcopy cmake ninja; do
  command -v "$tool" >/dev/null || { echo "fat_image.sh: $tool is missing" >&2; exit 1; }
done

echo "== build (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUESHIFT_TESTS=OFF \
  -DHUESHIFT_BENCH=ON >/dev/null
cmake --build "$build" --target hueshift mkmenu bench_make_tree >/dev/null
hs=$build/src/driver/hueshift
scratch=$(mktemp -d "$parent/hueshift-fat-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export MTOOLS_SKIP_CHECK=1

"$build/tools/mkmenu" --generate 80 25 1 1 one80.men >/dev/null      # 4022 bytes
"$build/tools/mkmenu" --generate 80 25 16 16 page80.men >/dev/null   # 1,024,352 bytes
for tree in small wide large; do
  mkdir -p host_$tree/TREE
done
"$build/bench/bench_make_tree" one80.men host_small/TREE 20 100
"$build/bench/bench_make_tree" one80.men host_wide/TREE 0 2000
"$build/bench/bench_make_tree" page80.men host_large/TREE 4 16
for tree in small wide large; do
  mkfs.fat -F 32 -C $tree.img 200000 >/dev/null
  mcopy -s -i $tree.img host_$tree/TREE ::TREE
  # mcopy writes the image in small pieces, which the kernel keeps as small
  # page-cache folios that cost more per read than the large ones of files
  # written whole; written whole once more, the image is cached as the
  # folder's files are.
  cp $tree.img $tree.copy && mv $tree.copy $tree.img
done
sleep 3  # directories changed in the last seconds are read again per lookup

# Both ways convert the same bytes.
(cd host_small && "$hs" 'TREE\*.*/s' >/dev/null)
HUESHIFT_DRIVES=D=small.img "$hs" 'D:\TREE\*.*/s' >/dev/null
mcopy -n -s -i small.img ::TREE check_small
cmp <(cat host_small/TREE/*/*) <(cat check_small/*/*) ||
  { echo "fat_image.sh: the image and the folder disagree" >&2; exit 1; }
fsck.fat -n small.img >/dev/null || { echo "fat_image.sh: fsck.fat finds faults" >&2; exit 1; }
echo "the image and the folder get the same bytes; fsck.fat -n finds nothing"

for tree in small wide large; do
  echo "== $tree"
  hyperfine -N --warmup 1 --style basic --export-json $tree.json \
    -n image "env HUESHIFT_DRIVES=D=$tree.img '$hs' 'D:\TREE\*.*/s'" \
    -n folder "env -C host_$tree '$hs' 'TREE\*.*/s'" | grep -E 'Time|±' | sed 's/^/   /'
  ratio=$(jq -r '.results[0].mean / .results[1].mean | . * 100 | round / 100' $tree.json)
  /usr/bin/time -f %M -o rss.txt env HUESHIFT_DRIVES=D=$tree.img "$hs" 'D:\TREE\*.*/s' >/dev/null
  echo "   image / folder: $ratio x (target at most 1.3 x); peak RSS on the image $(tail -n 1 rss.txt) KiB"
done
