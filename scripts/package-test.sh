#!/usr/bin/env bash
# Runs the README's packaging commands, as written, in a fresh clone of the
# committed tree; checks that the package and cpack's work tree stay in the
# build directory and that the install step puts both programs and their
# manual pages in place; then installs the Debian package with apt as a user
# would, checks that both programs run from their installed places and that
# their manual pages are there, and removes the package.
# Needs root (or sudo). Usage: scripts/package-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package >/dev/null

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
fail() { echo "package test FAILED: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/hueshift-package.XXXXXX)
cleanup() {
  $sudo apt-get remove -y -qq hueshift >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
git clone -q . "$work/hueshift"

# The commands of the README's Packaging section, one per line, comments
# dropped. The install goes below DESTDIR instead of /usr/local.
commands=$(awk '/^## Packaging/ {p = 1} p && /^```sh/ {b = 1; next} b && /^```/ {exit} b' README.md |
  sed 's/[[:space:]]*#.*$//' | sed '/^$/d')
[ -n "$commands" ] || fail "no commands in the README's Packaging section"
echo "== the README's packaging commands, in a fresh clone:"
echo "$commands"
(
  cd "$work/hueshift"
  export DESTDIR="$work/destdir" CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-8}"
  while IFS= read -r command; do
    bash -c "$command" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; fail "$command"; }
  done <<<"$commands"
)

for page in hueshift hueview huerestore; do
  [ -x "$work/destdir/usr/local/bin/$page" ] || fail "cmake --install left out $page"
  [ -f "$work/destdir/usr/local/share/man/man1/$page.1.gz" ] ||
    fail "cmake --install left out the manual page $page.1.gz"
done
# Nothing but the build directory is new in the source tree.
stray=$(git -C "$work/hueshift" status --porcelain --ignored | grep -v '^!! build/$' || true)
[ -z "$stray" ] || fail "packaging left files in the source tree: $stray"

deb=$(ls "$work"/hueshift/build/release/packages/hueshift_*.deb)
echo "== built $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
recommends=$(dpkg-deb --field "$deb" Recommends)
grep -q 'qemu-utils' <<<"$recommends" && grep -q 'libnbd0' <<<"$recommends" ||
  fail "the package does not recommend qemu-utils and libnbd0: $recommends"

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "$deb" >/dev/null
[ -x /usr/bin/hueshift ] || fail "/usr/bin/hueshift is missing"
[ -x /usr/bin/hueview ] || fail "/usr/bin/hueview is missing"
[ -x /usr/bin/huerestore ] || fail "/usr/bin/huerestore is missing"
for page in hueshift hueview huerestore; do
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
help=$(/usr/bin/huerestore --help) || fail "huerestore --help failed"
grep -qx 'Usage: huerestore \[--dry-run\] \[--force\] \[--moved\] DIR \[FILE1 \[FILE2 ...\]\]' <<<"$help" || fail "no huerestore usage: $help"

$sudo apt-get remove -y -qq hueshift >/dev/null
[ ! -e /usr/bin/hueview ] || fail "hueview is still there after removal"
echo "package test passed"
