#!/usr/bin/env bash
# Entering a world as a player meets it: builds the benchmark program (in "build", or the build
# directory given as the first argument) and runs its entering benchmark under xvfb-run on a
# 1280 x 720 screen with Mesa's software Vulkan driver on 6 threads, one case per process (a
# whole client session each): view distance 8 with a cold cache and then a warm one (the cache
# the cold case left), then the same at view distance 16, the default. It prints enterWorldS
# (from the world's start to its first drawn frame; target 2 s warm), nearbyShownS (to the chunks
# around the player drawn; target 3 s at the default) and longestPauseMs (the longest time
# without a presented frame meanwhile; target 250 ms), fromLoadingS (from the loading screen's
# start to the world's first frame, which the pipelines built beside the loading count in; no
# target), and at the end one table of the four cases
# with each figure beside its target. Not part of the test command. Arguments after the build
# directory go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target quarrytide-bench
export LP_NUM_THREADS="${LP_NUM_THREADS:-6}"
export QUARRYTIDE_BENCH_ENTER=1
export QUARRYTIDE_BENCH_CACHE="${QUARRYTIDE_BENCH_CACHE:-$(mktemp -d /tmp/quarrytide-enter-cache-XXXXXX)}"
figures="$(mktemp /tmp/quarrytide-enter-figures-XXXXXX)"
trap 'rm -f "$figures"' EXIT
export QUARRYTIDE_BENCH_ENTER_FIGURES="$figures"
for distance in 8 16; do
  for warm in 0 1; do
    xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/quarrytide-bench" \
      --benchmark_filter="^BM_ClientEnterWorld/viewDistance:$distance/warm:$warm/" \
      --benchmark_counters_tabular=true "${@:2}"
  done
done

# A figure of -1 was not reached. Each target applies as the benchmark states it: enterWorldS
# with a warm cache, nearbyShownS at the default view distance, longestPauseMs everywhere.
awk '
function judge(value, target, applies) {
  if (!applies) return sprintf("%-8.3g %-14s", value, "(no target)")
  if (value >= 0 && value < target) return sprintf("%-8.3g %-14s", value, "(< " target ": met)")
  return sprintf("%-8.3g %-14s", value, "(< " target ": MISSED)")
}
BEGIN {
  printf "\n%-14s %-6s %-23s %-23s %-23s %s\n", "view distance", "cache", "enterWorldS", "nearbyShownS", "longestPauseMs", "fromLoadingS"
}
{
  printf "%-14s %-6s %s %s %s %.3g\n", $1, $2, judge($3, 2, $2 == "warm"), judge($4, 3, $1 == 16), judge($5, 250, 1), $6
}' "$figures"
