#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (gpu, audio and slow included).
# QUARRYTIDE_BUILD_TYPE chooses the build type (default RelWithDebInfo; .ci/run uses CI).
# QUARRYTIDE_TIMES_FILE, when set, names a file that receives the wall time of each step in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

record() {
  if [ -n "${QUARRYTIDE_TIMES_FILE:-}" ]; then
    echo "$1 $2" >> "$QUARRYTIDE_TIMES_FILE"
  fi
}

started=$SECONDS
./scripts/install-deps.sh
record packages $((SECONDS - started))

started=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${QUARRYTIDE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build build
record configure+build $((SECONDS - started))

started=$SECONDS
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" || status=$?
record tests $((SECONDS - started))
exit $status
