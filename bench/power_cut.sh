#!/usr/bin/env bash
# The power-cut test of the job and of huerestore (src/driver/
# job_power_cut_test.cc) at length: every cut point of a recorded job and
# restore, with $CUTS random subsets of the unsynced writes at each
# (default 500; ./check tries 4), on a tree in memory and in a FAT image.
#
#   bench/power_cut.sh
#
# Builds the test in the default preset's build (build/default) and prints
# how many states were tried and whether every one held.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
cmake --preset default >/dev/null
cmake --build --preset default --target driver_tests >/dev/null
HUESHIFT_POWER_CUTS=${CUTS:-500} build/default/src/driver/driver_tests \
  --gtest_filter='JobPowerCut.*' --gtest_output=xml:build/default/power_cut.xml
# The states tried, by test: after a cut in the job, and in the restore.
grep -o 'testcase name="[A-Za-z]*"\|name="[a-z_]*states" value="[0-9]*"' \
  build/default/power_cut.xml | sed 's/testcase //; s/" value="/ /; s/name="//; s/"//g'
