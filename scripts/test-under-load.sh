#!/usr/bin/env bash
# Runs the whole test suite the way a busy machine runs it: one busy loop per core at the lowest
# priority keeps every core loaded while `ctest -j<cores>` runs under it. A test whose verdict
# depends on the host's speed fails here. Builds first (as ./scripts/test.sh does) unless
# QUARRYTIDE_SKIP_BUILD=1; QUARRYTIDE_LOAD_RUNS sets how many runs in a row must pass (default 2).
# Extra arguments go to ctest (for example -L slow).
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
runs=${QUARRYTIDE_LOAD_RUNS:-2}

if [ "${QUARRYTIDE_SKIP_BUILD:-0}" != 1 ]; then
  ./scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${QUARRYTIDE_BUILD_TYPE:-RelWithDebInfo}"
  cmake --build build
fi

hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
}
trap stop_hogs EXIT
for _ in $(seq "$cores"); do
  nice -n 19 bash -c 'while :; do :; done' &
  hogs+=($!)
done

passed=0
for run in $(seq "$runs"); do
  echo "== run $run of $runs: ctest -j$cores with $cores busy loops at nice 19 (load $(cut -d' ' -f1-3 /proc/loadavg))"
  if ctest --test-dir build --output-on-failure -j "$cores" "$@"; then
    passed=$((passed + 1))
  fi
done
echo "== $passed of $runs runs passed on $cores cores under load"
[ "$passed" -eq "$runs" ]
