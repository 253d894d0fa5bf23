#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each of them for SECONDS seconds, all
# at the same time, starting from the seeds in fuzz/corpus/<target> and the
# inputs that earlier runs in the same build directory found. Fails when a
# target finds a crash, a sanitizer report, a broken check, a leak or a
# timeout; the input is then in BUILD/fuzz-artifacts/<target>/.
#
# Usage: fuzz/run.sh SECONDS [TARGET...]
#   TARGET: color_table, file_spec, converter, match_name, translate,
#   fat_image, journal, container_info
#   (default: all).
# Environment:
#   FUZZ_BUILD_DIR  build directory (default: build/fuzz in the source tree)
#   FUZZ_WORKERS    fuzzing processes per target (default: the cores shared
#                   out among the targets)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
all_targets=(color_table file_spec converter match_name translate fat_image journal container_info)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz/run.sh: no target $t" >&2; exit 2; }
done

build=${FUZZ_BUILD_DIR:-$source_dir/build/fuzz}
workers=${FUZZ_WORKERS:-$(( $(nproc) / ${#targets[@]} ))}
[ "$workers" -ge 1 ] || workers=1

# The longest input worth trying for each target.
max_len() {
  case $1 in
    color_table) echo 12000 ;;   # beyond the 11616-byte limit
    file_spec) echo 300 ;;       # beyond the 255-character argument
    converter) echo 40000 ;;     # room for pages larger than the work buffer
    match_name) echo 32 ;;
    translate) echo 12000 ;;     # offset, map, and a page beyond the work buffer
    fat_image) echo 70000 ;;     # a small raw volume, or a sparse larger one
    container_info) echo 8192 ;; # a header, a qemu-img answer or a VMDK descriptor
  esac
}

echo "== fuzz: building in $build"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DHUESHIFT_FUZZ=ON -DHUESHIFT_TESTS=OFF \
  -DHUESHIFT_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

echo "== fuzz: ${targets[*]} for ${seconds}s each, $workers worker(s) per target"
pids=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-artifacts/$t
  mkdir -p "$corpus" "$artifacts" "$build/fuzz-logs"
  rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*
  parallel=()
  [ "$workers" -gt 1 ] && parallel=(-fork="$workers")
  (
    cd "$artifacts"
    exec "$build/fuzz/fuzz_$t" "${parallel[@]}" -max_total_time="$seconds" \
      -max_len="$(max_len "$t")" -timeout=20 \
      -artifact_prefix="$artifacts/" "$corpus" "$source_dir/fuzz/corpus/$t"
  ) >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  artifacts=$build/fuzz-artifacts/$t
  found=$(find "$artifacts" -maxdepth 1 -type f \
            \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  # Runs: the last "#N" count of the log (fork mode) or the final stats.
  runs=$( (grep -Eo '^#[0-9]+' "$build/fuzz-logs/$t.log" || true) | tail -n 1 | tr -d '#')
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "FAIL $t (status $status, $found finding(s) in $artifacts)"
    tail -n 40 "$build/fuzz-logs/$t.log"
  else
    echo "ok   $t: $(find "$build/fuzz-corpus/$t" -type f | wc -l) corpus inputs, $runs runs"
  fi
done
exit $failed
