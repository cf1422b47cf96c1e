#!/usr/bin/env bash
# Compares the client's frame between two revisions on this machine: builds the benchmark program
# of each (a detached worktree and a build directory of its own per revision, under the directory
# QUARRYTIDE_COMPARE_DIR, /tmp/quarrytide-fps-compare unless given) and runs the whole-client
# benchmark (scripts/client-fps.sh says what it does) of each in turn, first, second, first,
# second, ... for the given number of pairs, every run on the same cores (QUARRYTIDE_COMPARE_CORES,
# 2-7 unless given) with 6 rasteriser threads. Each revision runs its own benchmark, as it shipped.
# Prints one line a run: the frame rate, the frame's GPU time and the terrain and combine passes'
# (from the frame loop's timestamps), the time the device idled between frames, and, where the
# revision's benchmark reports them, the process's and the window thread's CPU time per frame. On a
# busy host the wall-clock figures wander from run to run: compare the pairs, not single runs.
# QUARRYTIDE_BENCH_CLIENT_SECONDS and the other variables of scripts/client-fps.sh are passed on.
# On a host shared with other work, QUARRYTIDE_COMPARE_NICE (a nice value, -15 for example; below 0
# needs root) runs each benchmark in a session of its own and gives that session's scheduling group
# the value: where the kernel groups processes by session (autogroup), it shares the processor
# between the groups, so a nice value on the benchmark alone would not lift it above the builds of
# other sessions.
# Usage: scripts/compare-client-fps.sh <first revision> <second revision> [pairs, 3 unless given]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 <first revision> <second revision> [pairs]" >&2
  exit 2
fi
pairs="${3:-3}"
work="${QUARRYTIDE_COMPARE_DIR:-/tmp/quarrytide-fps-compare}"
cores="${QUARRYTIDE_COMPARE_CORES:-2-7}"
mkdir -p "$work"
trees=()
for revision in "$1" "$2"; do
  commit=$(git rev-parse --verify "$revision^{commit}")
  tree="$work/${commit:0:12}"
  if [ ! -d "$tree" ]; then
    git worktree add --detach "$tree" "$commit" > /dev/null
  fi
  if [ ! -f "$tree/build/CMakeCache.txt" ]; then
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  fi
  cmake --build "$tree/build" --target quarrytide-bench -j4 > /dev/null
  trees+=("$tree")
done
export LP_NUM_THREADS=6
export QUARRYTIDE_BENCH_CLIENT=1
for pair in $(seq "$pairs"); do
  for index in 0 1; do
    tree="${trees[$index]}"
    output="$work/run-$pair-$index.json"
    setsid taskset -c "$cores" xvfb-run -a -s "-screen 0 1280x720x24" "$tree/build/bench/quarrytide-bench" \
      --benchmark_filter='^BM_ClientSurvivalFrameRate' --benchmark_format=json --benchmark_out="$output" \
      --benchmark_out_format=json > "$work/run-$pair-$index.log" 2>&1 &
    run=$!
    if [ -n "${QUARRYTIDE_COMPARE_NICE:-}" ]; then
      # Once setsid has made the run's session (and group): before, the value would go to this one.
      while kill -0 "$run" 2> /dev/null && [ "$(ps -o sid= -p "$run" | tr -d ' ')" != "$run" ]; do sleep 0.01; done
      echo "$QUARRYTIDE_COMPARE_NICE" > "/proc/$run/autogroup" || true
    fi
    if ! wait "$run"; then
      echo "pair $pair $(git -C "$tree" rev-parse --short HEAD): the benchmark failed (see $work/run-$pair-$index.log)"
      continue
    fi
    python3 - "$output" "$(git -C "$tree" rev-parse --short HEAD)" "$pair" <<'EOF'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
names = ["fps", "frameGpuMs", "TerrainGpuMs", "CombineGpuMs", "gpuIdleMs", "processCpuMs", "windowThreadCpuMs"]
figures = " ".join(f"{name}={run[name]:.1f}" for name in names if name in run)
if run.get("error_occurred"):
    figures = "failed: " + run.get("error_message", "")
print(f"pair {sys.argv[3]} {sys.argv[2]}: {figures}", flush=True)
EOF
  done
done
