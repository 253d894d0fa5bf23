#!/usr/bin/env bash
# Installs the Debian packages that building and testing hueshift needs,
# when any is missing. Needs root (or sudo) only when something is missing.
# Usage: scripts/deps.sh [build|test|bench|package|all]
set -euo pipefail

build_pkgs=(cmake ninja-build g++ libgtest-dev pkg-config libcli11-dev libansilove-dev libcaca-dev libpng-dev libstb-dev zlib1g-dev
  libnbd-dev)
test_pkgs=(clang libclang-rt-14-dev clang-tidy clang-format cppcheck tmux dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 attr zip unzip groff-base tzdata
  dosfstools mtools fdisk chromium qemu-utils libnbd-bin)
bench_pkgs=(hyperfine libbenchmark-dev strace jq time linux-perf valgrind)
case "${1:-build}" in
  build) want=("${build_pkgs[@]}") ;;
  test) want=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  bench) want=("${build_pkgs[@]}" "${bench_pkgs[@]}") ;;
  package) want=("${build_pkgs[@]}" dpkg-dev git) ;;
  all) want=("${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 [build|test|bench|package|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
