#!/usr/bin/env bash
# The client's frame rate as a player sees it: builds the benchmark program (in "build", or the
# build directory given as the first argument) and runs its whole-client benchmark alone under
# xvfb-run on a 1280 x 720 screen with Mesa's software Vulkan driver on 6 threads. It starts a
# client session, loads every asset, opens a new survival world at view distance 8 with the
# default settings, waits until the chunks around the player are drawn and counts the frames
# presented over 30 s with the camera still, then over 30 s more with the player turning at 30
# degrees a second (the figures with the prefix "turning"). Target: at least 30 fps; the rate of
# an established client on the same driver is measured beside it by scripts/peer-fps.sh. It prints
# too how long after the world showed the 5 x 5 x 5 chunks around the player were drawn
# (nearbyShownS, target 3 s) and the whole view box (boxCompleteS, target 20 s), as the client
# logs them, and per count the CPU time a frame of the process, the window's thread and the
# rasteriser's threads (rasteriserCpuMs; rasteriserBusy, the share of their time they ran;
# rasteriserWaitMs, their time waiting for a processor, which other work on the host takes).
# Not part of the test command.
# QUARRYTIDE_BENCH_CLIENT_SETTINGS adds settings for the run, space-separated key=value pairs of
# quarrytide-client.conf (for example "ambientOcclusion=off shadows=off"), to see what each costs;
# QUARRYTIDE_BENCH_CLIENT_SECONDS counts for that many seconds instead of 30 (each count);
# QUARRYTIDE_BENCH_CLIENT_TURN gives the turning count's yaw rate in degrees a second (30 unless
# given; 0 leaves the turning count out); QUARRYTIDE_BENCH_CLIENT_YAW turns the player by that many
# degrees before the counts, for a steady view elsewhere (90 faces the morning sun).
# Arguments after the build directory go to the benchmark program (for example
# --benchmark_out=FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target quarrytide-bench
export LP_NUM_THREADS="${LP_NUM_THREADS:-6}"
export QUARRYTIDE_BENCH_CLIENT=1
exec xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/quarrytide-bench" \
  --benchmark_filter='^BM_ClientSurvivalFrameRate' --benchmark_counters_tabular=true "${@:2}"
