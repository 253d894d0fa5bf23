#!/usr/bin/env bash
# Measures hueshift converting a tree inside a qcow2 container (served by
# qemu-nbd through libnbd) against the same tree inside the raw image the
# container was made from.
#
#   bench/container_image.sh [SCRATCH_PARENT]
#
# Builds a Release binary (in $HUESHIFT_BENCH_BUILD, default build/bench),
# lays out the trees of bench/fat_image.sh (2,000 one-page files in 20
# directories, and 64 files of 1 MB in 4), copies each into a FAT32 image
# with mcopy, turns the image into a qcow2 with `qemu-img convert`, and
# times `hueshift D:\TREE\*.*/s` through HUESHIFT_DRIVES on the raw image
# and on the qcow2 with hyperfine (one warm-up run; both files sit in the
# page cache). The figure is the ratio of the means, in one run (QEMU's own
# cost: no target). A third figure converts one file of the small tree, to
# tell the cost of the run itself (the server's start, flush and exit) from
# the cost per file. Peak RSS of hueshift (qemu-nbd not counted) comes from
# /usr/bin/time.
#
# The target is the engine's floor: for each tree, a run is traced (a
# qemu-nbd that logs every request it receives, QEMU's nbd_receive_request
# trace event), and bench_nbd_replay sends the same requests through libnbd
# to a qemu-nbd started the same way, one after the other, on a copy of the
# qcow2. hueshift against that replay: at most 1.1 x.
# Needs: scripts/deps.sh bench and dosfstools, mtools, qemu-utils.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${HUESHIFT_BENCH_BUILD:-$repo/build/bench}
parent=${1:-/tmp}
for tool in hyperfine jq /usr/bin/time mkfs.fat mcopy qemu-img qemu-nbd cmake ninja; do
  command -v "$tool" >/dev/null || { echo "container_image.sh: $tool is missing" >&2; exit 1; }
done

echo "== build (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUESHIFT_TESTS=OFF \
  -DHUESHIFT_BENCH=ON >/dev/null
cmake --build "$build" --target hueshift mkmenu bench_make_tree bench_nbd_replay >/dev/null
hs=$build/src/driver/hueshift
scratch=$(mktemp -d "$parent/hueshift-container-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export MTOOLS_SKIP_CHECK=1

"$build/tools/mkmenu" --generate 80 25 1 1 one80.men >/dev/null      # 4022 bytes
"$build/tools/mkmenu" --generate 80 25 16 16 page80.men >/dev/null   # 1,024,352 bytes
mkdir -p host_small/TREE host_large/TREE
"$build/bench/bench_make_tree" one80.men host_small/TREE 20 100
"$build/bench/bench_make_tree" page80.men host_large/TREE 4 16
for tree in small large; do
  mkfs.fat -F 32 -C $tree.img 200000 >/dev/null
  mcopy -s -i $tree.img host_$tree/TREE ::TREE
  cp $tree.img $tree.copy && mv $tree.copy $tree.img  # cached as a file written whole
  qemu-img convert -O qcow2 $tree.img $tree.qcow2
done

# Both convert the same bytes.
HUESHIFT_DRIVES=D=small.img "$hs" 'D:\TREE\*.*/s' >/dev/null
HUESHIFT_DRIVES=D=small.qcow2 "$hs" 'D:\TREE\*.*/s' >/dev/null
qemu-img check -q small.qcow2 || { echo "container_image.sh: qemu-img check fails" >&2; exit 1; }
qemu-img convert -O raw small.qcow2 small.back
cmp small.img small.back >/dev/null 2>&1 ||
  echo "(the entry stamps differ by the seconds between the runs; the menus are compared below)"
mcopy -n -s -i small.img ::TREE check_raw
mcopy -n -s -i small.back ::TREE check_qcow2
cmp <(cat check_raw/*/*) <(cat check_qcow2/*/*) ||
  { echo "container_image.sh: the raw image and the qcow2 disagree" >&2; exit 1; }
rm -f small.back
echo "the raw image and the qcow2 get the same menus; qemu-img check finds nothing"

# The small tree whole, the large tree whole, and one file of the small
# tree (what a run costs besides its files: the server's start, the final
# flush and its exit).
for figure in small large one; do
  tree=$figure spec='D:\TREE\*.*/s'
  [ "$figure" = one ] && tree=small spec='D:\TREE\D0001\F0000001.MEN'
  echo "== $figure ($spec)"
  hyperfine -N --warmup 1 --style basic --export-json $figure.json \
    -n qcow2 "env HUESHIFT_DRIVES=D=$tree.qcow2 '$hs' '$spec'" \
    -n raw "env HUESHIFT_DRIVES=D=$tree.img '$hs' '$spec'" | grep -E 'Time|±' | sed 's/^/   /'
  ratio=$(jq -r '.results[0].mean / .results[1].mean | . * 100 | round / 100' $figure.json)
  qcow2_ms=$(jq -r '.results[0].mean * 1000 | . * 10 | round / 10' $figure.json)
  raw_ms=$(jq -r '.results[1].mean * 1000 | . * 10 | round / 10' $figure.json)
  /usr/bin/time -f %M -o rss.txt env HUESHIFT_DRIVES=D=$tree.qcow2 "$hs" "$spec" >/dev/null
  echo "   qcow2 / raw: $ratio x ($qcow2_ms / $raw_ms ms);" \
    "peak RSS of hueshift on the qcow2 $(tail -n 1 rss.txt) KiB"
done
# Per file of the small tree, beyond the one-file run.
jq -rn --slurpfile s small.json --slurpfile o one.json \
  '"per file beyond the first: qcow2 \((($s[0].results[0].mean - $o[0].results[0].mean) / 1999 * 1e6) | round) us, raw \((($s[0].results[1].mean - $o[0].results[1].mean) / 1999 * 1e6) | round) us; what the one-file run costs more on the qcow2: \((($o[0].results[0].mean - $o[0].results[1].mean) * 1e4 | round) / 10) ms"' 

# hueshift against the replay of its own requests.
real_nbd=$(command -v qemu-nbd)
mkdir -p tracing
printf '#!/bin/sh\nexec "%s" --trace enable=nbd_receive_request,file="$HUESHIFT_BENCH_TRACE" "$@"\n' \
  "$real_nbd" > tracing/qemu-nbd
chmod 755 tracing/qemu-nbd
for figure in small large; do
  cp $figure.qcow2 $figure.traced.qcow2
  HUESHIFT_BENCH_TRACE=$PWD/$figure.trace PATH=$PWD/tracing:$PATH \
    HUESHIFT_DRIVES=D=$figure.traced.qcow2 "$hs" 'D:\TREE\*.*/s' >/dev/null
  cp $figure.qcow2 $figure.replay.qcow2
  requests=$(grep -c 'Got request' $figure.trace)
  echo "== $figure: hueshift against the libnbd replay of its $requests requests"
  hyperfine -N --warmup 1 --style basic --export-json $figure-replay.json \
    -n hueshift "env HUESHIFT_DRIVES=D=$figure.qcow2 '$hs' 'D:\TREE\*.*/s'" \
    -n replay "'$build/bench/bench_nbd_replay' $figure.trace qcow2 $figure.replay.qcow2" |
    grep -E 'Time|±' | sed 's/^/   /'
  ratio=$(jq -r '.results[0].mean / .results[1].mean | . * 100 | round / 100' $figure-replay.json)
  hs_ms=$(jq -r '.results[0].mean * 1000 | . * 10 | round / 10' $figure-replay.json)
  replay_ms=$(jq -r '.results[1].mean * 1000 | . * 10 | round / 10' $figure-replay.json)
  echo "   hueshift / replay: $ratio x ($hs_ms / $replay_ms ms; target at most 1.1 x)"
done
