#!/usr/bin/env bash
# Entering a world as a player meets it: builds the benchmark program (in "build", or the build
# directory given as the first argument) and runs its entering benchmark under xvfb-run on a
# 1280 x 720 screen with Mesa's software Vulkan driver on 6 threads, one case per process (a
# whole client session each): a world opened from the command line at view distance 8 with a cold
# cache and then a warm one (the cache the cold case left), then the same at view distance 16, the
# default; a new world made through the creation screen by a new user with a fresh cache (the
# pipeline cache and the driver's shader cache empty); and the shipped server's world on loopback
# at the default view distance, with the cache the cases before left. Each is counted from the
# world's start, through its loading screen, until the whole view box is shown. It prints
# enterWorldS (to the world's first frame presented; target 2 s warm), nearbyShownS (to the chunks
# around the player drawn; target 3 s at the default), boxCompleteS (to the whole view box drawn;
# no target), longestPauseMs (the longest time without a presented frame meanwhile; target
# 250 ms), longestPassMs (the main loop's longest pass, in which the window answers no event; no
# target), streamingFps and completeFps (frames presented a second while the box streams in, and
# over 5 s once it is complete; target: the first at least half the second), fromLoadingS (from
# the asset loading screen's start to the world's first frame; no target), and at the end one
# table of the six cases with each figure beside its target. Not part of the test command.
# Arguments after the build directory go to the benchmark program.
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
# path: 0 the command line, 1 the creation screen, 2 the server.
for cell in 0/8/0 0/8/1 0/16/0 0/16/1 1/16/0 2/16/1; do
  IFS=/ read -r path distance warm <<<"$cell"
  echo "load before the case: $(cut -d' ' -f1-3 /proc/loadavg)"
  xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/quarrytide-bench" \
    --benchmark_filter="^BM_ClientEnterWorld/path:$path/viewDistance:$distance/warm:$warm/" \
    --benchmark_counters_tabular=true "${@:2}"
done

# A figure of -1 was not reached. Each target applies as the benchmark states it: enterWorldS
# with a warm cache, nearbyShownS at the default view distance, longestPauseMs everywhere, and
# streamingFps against half of completeFps, where the box was not already whole in the world's
# first frame ("no stream": no frame was drawn while it streamed in).
awk '
function judge(value, target, applies) {
  if (!applies) return sprintf("%-8.3g %-14s", value, "(no target)")
  if (value >= 0 && value < target) return sprintf("%-8.3g %-14s", value, "(< " target ": met)")
  return sprintf("%-8.3g %-14s", value, "(< " target ": MISSED)")
}
function rate(streaming, complete, entered, boxComplete) {
  if (streaming < 0 && boxComplete >= 0 && boxComplete <= entered)
    return sprintf("%-6s %-6.3g %-10s", "-", complete, "(no stream)")
  if (streaming >= 0 && streaming >= complete / 2) return sprintf("%-6.3g %-6.3g %-10s", streaming, complete, "(met)")
  return sprintf("%-6.3g %-6.3g %-10s", streaming, complete, "(MISSED)")
}
BEGIN {
  printf "\n%-16s %-5s %-5s %-23s %-23s %-9s %-23s %-9s %-24s %s\n", "path", "view", "cache", "enterWorldS", \
    "nearbyShownS", "boxCompS", "longestPauseMs", "passMs", "fps streaming/complete", "fromLoadingS"
}
{
  printf "%-16s %-5s %-5s %s %s %-9.3g %s %-9.3g %s %.3g\n", $1, $2, $3, judge($4, 2, $3 == "warm"), \
    judge($5, 3, $2 == 16), $6, judge($7, 250, 1), $8, rate($9, $10, $4, $6), $11
}' "$figures"
