#!/usr/bin/env bash
# Checks that the drawing of the layers in ARCHITECTURE.md is the include
# graph of the product code: the block between the two "include graph"
# marker lines there is generated from the `#include "..."` lines of src/
# (tests, *_test.cc and *_test_util.h, left out), so it cannot drift. Each
# line is a place (a folder of src/; dos/ and each of its wings counted on
# their own) with the places it includes; a place stands above every place
# it includes, the top first.
# Usage: scripts/architecture-check.sh           (fails when the block differs)
#        scripts/architecture-check.sh --write   (writes the block anew)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== architecture drawing"

drawing=$(git ls-files -- src | grep -E '\.(h|cc|cpp)$' | grep -Ev '_test\.cc$|_test_util\.h$' |
  xargs -r grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/[^"]*"' |
  sed -n 's|^src/\(.*\)/[^/]*:[0-9]*:[[:space:]]*#[[:space:]]*include[[:space:]]*"\(.*\)/[^/"]*".*|\1 \2|p' |
  awk '
    { places[$1] = 1; if ($1 != $2) { places[$2] = 1; edge[$1 " " $2] = 1 } }
    function height(p,    e, parts, h, best) {
      if (p in memo) return memo[p]
      best = 0
      for (e in edge) {
        split(e, parts, " ")
        if (parts[1] == p) { h = height(parts[2]) + 1; if (h > best) best = h }
      }
      memo[p] = best
      return best
    }
    END {
      for (p in places) print height(p) "\t" p
    }' |
  sort -t$'\t' -k1,1nr -k2,2 |
  while IFS=$'\t' read -r level place; do
    below=$(git ls-files -- "src/$place" | grep -E "^src/$place/[^/]*\.(h|cc|cpp)$" |
      grep -Ev '_test\.cc$|_test_util\.h$' |
      xargs -r sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(.*\)/[^/"]*".*|\1|p' |
      grep -vx "$place" | sort -u | tr '\n' ' ' | sed 's/ $//')
    printf '%-12s %s\n' "$place" "${below:--}"
  done)

begin='<!-- include graph: begin (scripts/architecture-check.sh --write) -->'
end='<!-- include graph: end -->'
if ! grep -qxF "$begin" ARCHITECTURE.md || ! grep -qxF "$end" ARCHITECTURE.md; then
  echo "ARCHITECTURE.md: the include graph markers are missing"
  exit 1
fi
# The lines between the markers, without the fence lines around them.
current=$(awk -v b="$begin" -v e="$end" '$0 == e { inside = 0 } inside { print } $0 == b { inside = 1 }' \
  ARCHITECTURE.md | sed '1d;$d')
if [ "${1:-}" = --write ]; then
  {
    awk -v b="$begin" '{ print } $0 == b { exit }' ARCHITECTURE.md
    echo '```'
    echo "$drawing"
    echo '```'
    awk -v e="$end" '$0 == e { found = 1 } found { print }' ARCHITECTURE.md
  } >ARCHITECTURE.md.new
  mv ARCHITECTURE.md.new ARCHITECTURE.md
  echo "architecture drawing: written"
  exit 0
fi
if [ "$current" != "$drawing" ]; then
  echo "ARCHITECTURE.md: the drawing is not the include graph; it is now:"
  diff <(echo "$current") <(echo "$drawing") || true
  echo "architecture drawing: drifted (scripts/architecture-check.sh --write, then explain the change)"
  exit 1
fi
echo "architecture drawing: true"
