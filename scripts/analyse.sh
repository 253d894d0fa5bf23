#!/usr/bin/env bash
# Runs the static analysers over src/, testkit/ and tests/: clang-tidy with
# the checks in .clang-tidy (on the compile commands of a clang++ build) and
# cppcheck (warning, performance and portability checks; GoogleTest typed
# tests made known to it by scripts/cppcheck-typed-tests.cfg; suppressions with
# their reasons in scripts/cppcheck-suppressions.txt). Fails on any finding.
#
# Usage: scripts/analyse.sh
# Environment: ANALYSE_BUILD_DIR, the clang++ build whose compile commands
# are used (default: build/clang, the `clang` preset's directory); it is
# configured here, not built.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=${ANALYSE_BUILD_DIR:-$source_dir/build/clang}
jobs=$(nproc)

echo "== analyse: clang-tidy"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
tidy_status=0
run-clang-tidy -quiet -j "$jobs" -p "$build" "^$source_dir/(src|testkit|tests)/.*\\.cc\$" \
  >"$build/clang-tidy.log" 2>&1 || tidy_status=$?
if [ "$tidy_status" -ne 0 ]; then
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E 'warning:|error:' | sort -u || true
  echo "clang-tidy: findings (full log: $build/clang-tidy.log)"
fi

echo "== analyse: cppcheck"
cppcheck_status=0
cppcheck --std=c++20 --language=c++ --library=googletest --library=scripts/cppcheck-typed-tests.cfg \
  --enable=warning,performance,portability --inline-suppr \
  --suppressions-list=scripts/cppcheck-suppressions.txt \
  --error-exitcode=1 --quiet -j "$jobs" -I src -I . src/ testkit/ tests/ || cppcheck_status=$?

if [ "$tidy_status" -ne 0 ] || [ "$cppcheck_status" -ne 0 ]; then
  echo "analyse: FAILED"
  exit 1
fi
echo "analyse: clean"
