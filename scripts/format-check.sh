#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; fails on any difference.
# Usage: scripts/format-check.sh        (clang-format -i FILE mends a file)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== format: clang-format"
git ls-files -- src tests testkit fuzz bench tools | grep -E '\.(h|cc|cpp)$' |
  xargs -r clang-format --dry-run -Werror
echo "format: clean"
