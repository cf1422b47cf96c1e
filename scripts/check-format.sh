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
# Forty files to a formatter, two formatters per core: one process per file cost more than the
# formatting. A file that differs is named in the formatter's error lines; any other failure (a
# file that cannot be read) fails the check with the formatter's own words.
status=0
output=$(git ls-files -z -- '*.cpp' '*.h' \
  | xargs -0 -n 40 -P "$(($(nproc) * 2))" "$formatter" --dry-run --Werror 2>&1 > /dev/null) || status=$?
differing=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<< "$output" | sort -u)
if [ -n "$differing" ]; then
  while IFS= read -r file; do
    echo "check-format: $file differs from .clang-format (clang-format -i $file)"
  done <<< "$differing"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "$output" >&2
  echo "check-format: clang-format failed" >&2
  exit 1
fi
echo "check-format: every C++ file follows .clang-format"
