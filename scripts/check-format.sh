#!/usr/bin/env bash
# Checks that every C++ source and header the repository tracks is laid out as .clang-format says
# (clang-format 14, Debian 12's package). Prints each file that differs and fails if any does;
# `clang-format -i <file>` lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Each file on its own, several at once; a file that differs prints its name.
differing=$(git ls-files -z -- '*.cpp' '*.h' \
  | xargs -0 -P "$(nproc)" -I '{}' sh -c '"$0" --dry-run --Werror "$1" > /dev/null 2>&1 || echo "$1"' \
    "$formatter" '{}' | sort)
if [ -n "$differing" ]; then
  while IFS= read -r file; do
    echo "check-format: $file differs from .clang-format (clang-format -i $file)"
  done <<< "$differing"
  exit 1
fi
echo "check-format: every C++ file follows .clang-format"
