#!/usr/bin/env bash
# Checks the include rule of ARCHITECTURE.md over the `#include "..."` lines
# of src/, testkit/, fuzz/, tools/, bench/ and tests/: a folder of src/
# includes only itself and the folders below it, so nothing includes driver/
# or view/ from below and the folders form no cycle (view/ stands on driver/:
# its dry run is hueshift's own run). testkit/ (what tests and
# tools share), fuzz/, tools/, bench/ and tests/ sit on top and may include
# any folder of src/ and testkit/; in src/ only the tests (*_test.cc) may
# include testkit/. Every "folder/file" included must exist in src/ (or be
# testkit/file). Includes without a folder are local (the same directory)
# and are not looked at.
# Usage: scripts/include-check.sh        (prints each offending line)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== include rule"

# What each folder of src/ may include besides itself, from the bottom up.
declare -A allowed=(
  [dos]=""
  [job]="dos"
  [work]="dos"
  [colour]="work dos"
  [select]="dos"
  [menufile]="colour work dos"
  [driver]="menufile colour select job work dos"
  [view]="driver menufile colour select job work dos"
)

status=0
for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder: a folder without a rule; give it its place in scripts/include-check.sh" \
      "and ARCHITECTURE.md"
    status=1
  fi
done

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
    elif [[ $file == src/* && $file != *_test.cc ]]; then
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
  case $file in
    src/*)
      from=${file#src/}
      from=${from%%/*}
      [ "$from" = "$to" ] && continue
      if [ -z "${allowed[$from]+set}" ] || [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "$file:$line: $from/ may not include $to/ (\"$target\")"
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
