#!/usr/bin/env bash
# Builds the Debian package of hueshift and hueview, installs it with apt
# as a user would, checks that both programs run from their installed
# places and that their manual pages are there, and removes the package.
# Needs root (or sudo). Usage: scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh all >/dev/null

build="${1:-build/package}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUESHIFT_TESTS=OFF \
  -DHUESHIFT_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/hueshift_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$(ls "$build"/hueshift_*.deb)")
echo "== built $deb"
dpkg-deb --field "$deb" Package Version Depends

fail() { echo "package test FAILED: $*" >&2; exit 1; }
cleanup() { $sudo apt-get remove -y -qq hueshift >/dev/null 2>&1 || true; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "$deb" >/dev/null
[ -x /usr/bin/hueshift ] || fail "/usr/bin/hueshift is missing"
[ -x /usr/bin/hueview ] || fail "/usr/bin/hueview is missing"
for page in hueshift hueview; do
  [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "the manual page $page.1.gz is missing"
done

# hueshift without arguments shows its usage and ends with status 1.
set +e
out=$(cd /tmp && /usr/bin/hueshift)
status=$?
set -e
[ "$status" -eq 1 ] || fail "hueshift ended with $status, not 1"
grep -q '^Usage: hueshift \[-COLORTAB\] FILE1 \[FILE2 ...\]$' <<<"$out" || fail "no usage: $out"

help=$(/usr/bin/hueview --help) || fail "hueview --help failed"
grep -q '^Usage: hueview \[OPTIONS\] FILE...$' <<<"$help" || fail "no hueview usage: $help"
/usr/bin/hueview samples/MAIN.MEN >/dev/null || fail "hueview cannot read the sample"

cleanup
trap - EXIT
[ ! -e /usr/bin/hueview ] || fail "hueview is still there after removal"
echo "package test passed"
