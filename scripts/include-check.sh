#!/usr/bin/env bash
# Checks the include rule of ARCHITECTURE.md over the `#include "..."` lines
# of src/, testkit/, fuzz/, tools/, bench/ and tests/. A place is a folder of
# src/ (dos/ and view/ and each of their wings dos/posix/, dos/fat/, ...,
# view/page/, ... count as places of their own): a place includes only itself and the places it is allowed
# below, so nothing includes driver/ or view/ from below, the places form
# no cycle (view/ stands on driver/: its dry run is hueshift's own run), a
# backend wing of dos/ includes only the seam (dos/ itself), and the FAT
# wing includes no host code. dos/testing/ (the test doubles) and testkit/
# are for tests alone: in src/ only tests (*_test.cc, *_test_util.h) include
# them, and outside src/ tools/ does not include dos/testing/ but in its
# tests. testkit/ (what tests and tools share), fuzz/, tools/, bench/ and
# tests/ sit on top and may include any place of src/ and testkit/. Every
# "folder/file" included must exist in src/ (or be testkit/file). Includes
# without a folder are local (the same directory) and are not looked at.
# Usage: scripts/include-check.sh        (prints each offending line)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== include rule"

# What each place of src/ may include besides itself, from the bottom up.
declare -A allowed=(
  [dos]=""
  [dos/posix]="dos"
  [dos/fat]="dos"
  [dos/win]="dos"
  [dos/wrap]="dos"
  [dos/drives]="dos/wrap dos/fat dos/posix dos/win dos"
  [dos/testing]="dos/wrap dos"
  [job]="dos/wrap dos"
  [work]="dos"
  [colour]="work dos"
  [select]="dos"
  [menufile]="colour work dos"
  [driver]="menufile colour select job work dos/drives dos/win dos/posix dos/wrap dos"
  [view/host]="dos/posix dos/win dos/wrap dos"
  [view/page]="view/host menufile colour work dos/win dos/wrap dos"
  [view/table]="view/page colour work dos/wrap dos"
  [view/dry_run]="view/page driver select job work dos/drives dos/wrap dos"
  [view/design]="view/table view/page colour work dos"
  [view]="view/design view/dry_run view/table view/page view/host driver menufile colour select job work dos/drives dos/posix dos/win dos/wrap dos"
)
# What the tests of a place may include besides: every test the test
# doubles of dos/testing/, the tests of a module above dos/ and those of
# dos/testing/ (the contract suite among them) every wing of dos/.
dos_wings="dos/testing dos/drives dos/win dos/fat dos/posix dos/wrap dos"
declare -A test_allowed=(
  [dos/testing]="$dos_wings"
  [job]="$dos_wings"
  [work]="$dos_wings"
  [colour]="$dos_wings"
  [select]="$dos_wings"
  [menufile]="$dos_wings"
  [driver]="$dos_wings"
  [view/host]="$dos_wings"
  [view/page]="$dos_wings"
  [view/table]="$dos_wings"
  [view/dry_run]="$dos_wings"
  [view/design]="$dos_wings"
  [view]="$dos_wings"
)
is_test() { [[ $1 == *_test.cc || $1 == *_test_util.h ]]; }

status=0
while IFS= read -r dir; do
  place=${dir#src/}
  if [ -z "${allowed[$place]+set}" ]; then
    echo "src/$place: a folder without a rule; give it its place in scripts/include-check.sh" \
      "and ARCHITECTURE.md"
    status=1
  fi
done < <(git ls-files -- src | grep -E '\.(h|cc|cpp)$' | xargs -r -n1 dirname | sort -u)

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${rest#*:}")
  case $target in */*) ;; *) continue ;; esac
  to=${target%%/*}
  if [ "$to" = testkit ]; then
    if [ ! -f "$target" ]; then
      echo "$file:$line: includes \"$target\", which is not in testkit/"
      status=1
    elif [[ $file == src/* ]] && ! is_test "$file"; then
      echo "$file:$line: only tests may include testkit/ (\"$target\")"
      status=1
    fi
    continue
  fi
  if [ ! -f "src/$target" ]; then
    echo "$file:$line: includes \"$target\", which is not in src/"
    status=1
    continue
  fi
  to=$(dirname "$target")
  case $file in
    src/*)
      from=$(dirname "${file#src/}")
      [ "$from" = "$to" ] && continue
      may="${allowed[$from]-}"
      if is_test "$file"; then may="$may dos/testing ${test_allowed[$from]-}"; fi
      if [[ " $may " != *" $to "* ]]; then
        echo "$file:$line: $from/ may not include $to/ (\"$target\")"
        status=1
      fi
      ;;
    tools/*)
      if [ "$to" = dos/testing ] && ! is_test "$file"; then
        echo "$file:$line: only tests may include dos/testing/ (\"$target\")"
        status=1
      fi
      ;;
  esac
done < <(git ls-files -- src testkit fuzz tools bench tests | grep -E '\.(h|cc|cpp)$' |
  xargs -r grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')

if [ "$status" -ne 0 ]; then
  echo "include rule: broken (see ARCHITECTURE.md)"
  exit 1
fi
echo "include rule: kept"
