#!/usr/bin/env bash
# hueview --report at collection scale: the time of a report over 400
# one-page files (each its own screen) and the size of a report over 252
# files with repeats (84 different files, each in three folders).
#
#   bench/report.sh [OTHER_HUEVIEW]
#
# Builds a Release hueview (in $HUESHIFT_BENCH_BUILD, default build/bench),
# makes the data with mkmenu in a scratch folder under /tmp (removed at the
# end) and prints each figure; with OTHER_HUEVIEW (an older build) the two
# are timed in turn, round after round (as pairs.sh does), and the ratio
# of their means is printed. Needs /usr/bin/time (scripts/deps.sh bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HUESHIFT_BENCH_BUILD:-$here/build/bench}
other=${1:-}
rounds=${ROUNDS:-5}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUESHIFT_TESTS=OFF \
  -DHUESHIFT_BENCH=OFF >/dev/null
cmake --build "$build" --target hueview mkmenu >/dev/null
view=$build/src/view/hueview
mkmenu=$build/tools/mkmenu
work=$(mktemp -d /tmp/hueview-report-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A full screen: a frame, a title bar, twenty lines of text naming the
# file and the line, a status line; four attributes.
screen() {
  local n=$1
  echo "menu id=0x0101 rect=0,0,24,79"
  echo "page fill=1F"
  printf 'text |╔'; printf '═%.0s' $(seq 78); echo '╗|'
  printf 'text |║ %-76s ║|\n' "F I L E   $n"
  for line in $(seq 1 20); do
    printf 'text |║ %-76s ║|\n' "$line. Entry $((n * 7 + line)) of file $n, reached by key $((line % 10))"
  done
  printf 'text |╚'; printf '═%.0s' $(seq 78); echo '╝|'
  printf 'text |%-80s|\n' " F1 help   F10 quit   file $n"
  echo "attr row=1 from=1 till=78 fill=1E"
  echo "attr row=$((n % 20 + 2)) from=2 till=77 fill=70"
  echo "attr row=24 fill=4E"
}

mkdir -p "$work/one"
for n in $(seq 1 400); do
  screen "$n" >"$work/desc.txt"
  "$mkmenu" "$work/desc.txt" "$(printf '%s/one/F%04d.MEN' "$work" "$n")"
done
printf '1F=17\n1E=1A\n70=1F\n4E=4F\n' >"$work/one/COLORS.TAB"

# 84 different files of 3 pages each (the screen, with the bar on
# another line), each in three folders.
for folder in A B C; do mkdir -p "$work/many/$folder"; done
for n in $(seq 1 84); do
  {
    screen "$n"
    echo "page fill=1F"
    echo "text |$(printf '%-80s' "page 2 of file $n")|"
    echo "page fill=70"
    echo "text |$(printf '%-80s' "page 3 of file $n")|"
  } >"$work/desc.txt"
  for folder in A B C; do
    "$mkmenu" "$work/desc.txt" "$(printf '%s/many/%s/F%04d.MEN' "$work" "$folder" "$n")"
  done
done
cp "$work/one/COLORS.TAB" "$work/many/"
sleep 3

report() {  # BINARY FOLDER OUTPUT
  (cd "$2" && rm -rf "$3" && /usr/bin/time -f "%e s wall, %U s user, %S s sys" "$1" --report "$3" \
    -- -COLORS.TAB '*.MEN/S' >/dev/null 2>"$3.time" || true)
  tail -1 "$2/$3.time"
}

echo "--report over 400 one-page files (the first run of each warms up):"
for binary in "$view" ${other:+"$other"}; do report "$binary" "$work/one" warm >/dev/null; done
declare -A total=()
for round in $(seq 1 "$rounds"); do
  for binary in "$view" ${other:+"$other"}; do
    line=$(report "$binary" "$work/one" r)
    echo "  $binary: $line"
    total[$binary]=$(awk -v t="${total[$binary]:-0}" -v l="$line" 'BEGIN{split(l,a," "); print t + a[1]}')
  done
done
for binary in "$view" ${other:+"$other"}; do
  echo "  mean $(awk -v t="${total[$binary]}" -v n="$rounds" 'BEGIN{printf "%.3f", t / n}') s: $binary"
done
if [ -n "$other" ]; then
  echo "  ratio $(awk -v a="${total[$view]}" -v b="${total[$other]}" 'BEGIN{printf "%.3f", a / b}') (this build / the other)"
fi

echo "report over 252 files with repeats (84 files in three folders):"
for binary in "$view" ${other:+"$other"}; do
  report "$binary" "$work/many" r >/dev/null
  images=$(find "$work/many/r/images" -type f | wc -l)
  distinct=$(find "$work/many/r/images" -type f -exec sha256sum {} + | awk '{print $1}' | sort -u | wc -l)
  bytes=$(find "$work/many/r/images" -type f -printf '%s\n' | awk '{t += $1} END {print t}')
  echo "  $binary: $images images ($distinct different), $bytes bytes of images," \
    "$(cat "$work/many/r/"*.html | wc -c) bytes of HTML"
done
