#!/usr/bin/env bash
# Runs every case of the benchmark program once, in its short mode (QUARRYTIDE_BENCH_SHORT=1: one
# iteration, the smallest sizes, the shortest spans), to its end: it shows that each benchmark
# still runs, and its figures mean nothing. Builds the benchmark program (in "build", or the build
# directory given as the first argument) and runs, each in turn:
#   1. the cases that need no window, in one process;
#   2. the cases that draw on the software driver, in one process under xvfb-run (1280 x 720);
#   3. the whole-client cases, one client session per process under xvfb-run: the six entering
#      cases (scripts/enter-world.sh; the server's case included) and the frame rate's
#      (scripts/client-fps.sh, counting for 3 s).
# Then it lists every case with its wall time (set-up included) and whether it ran, and exits 0
# only when no case ended in an error and every process ended well.
# Options after the build directory: --cheap runs only step 1, and of it the smallest case of each
# family (the test command runs it that way, see bench/CMakeLists.txt); --no-build runs the
# program as it is built.
# A benchmark that draws in a window belongs in windowFamilies below: without a display it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build="$1"
  shift
fi
cheap=0
compile=1
for option in "$@"; do
  case "$option" in
    --cheap) cheap=1 ;;
    --no-build) compile=0 ;;
    *) echo "unknown option: $option" >&2; exit 2 ;;
  esac
done

# The benchmark families that open a window (a GraphicsContext), and the whole-client ones.
windowFamilies='BM_NuclearReactorPanelPushPerTick|BM_MachinePanelUpdateWithNothingChanged|BM_BuildNuclearReactorPanel'
windowFamilies+='|BM_NuclearReactorPanelFrameRecording|BM_FrameCpuWithAPanelOpen|BM_ParticleArrayReplace100Of10000'
windowFamilies+='|BM_WorldOverlayPass|BM_RecordDrawTextOf1000Glyphs|BM_RecordDrawRectOf1000Rectangles'
windowFamilies+='|BM_WidgetTreeFrameOnGpu|BM_PreloadRenderAssets|BM_PreloadBlockArt|BM_PreloadGeneratedTree'
windowFamilies+='|BM_MainMenuFrameCpu|BM_VoxelTree[A-Za-z0-9]*|BM_SmallHostVisibleBuffers[A-Za-z]*'
windowFamilies+='|BM_OneMiBBufferCreatedAndDropped|BM_StartUpWithVerboseMessages|BM_FrameDrawerRecording'
windowFamilies+='|BM_WorldPassesGpuTime[A-Za-z0-9]*|BM_CombinePassGpuTime|BM_EntityRecording'
windowFamilies+='|BM_LightsAndParticlesGpuTime|BM_BlockLightsGpuTime'
# The shipped client beside busy loops runs by scripts/busy-host-client.sh alone (it needs xdotool).
clientFamilies='BM_ClientEnterWorld|BM_ClientSurvivalFrameRate|BM_ShippedClientOnSlowHost'

if [ "$compile" = 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --target quarrytide-bench
fi
program="$build/bench/quarrytide-bench"
export QUARRYTIDE_BENCH_SHORT=1
work="$(mktemp -d /tmp/quarrytide-bench-all-XXXXXX)"
trap 'rm -rf "$work"' EXIT
times="$work/times"
touch "$times"
status=0

# Runs the program with the arguments; the program adds each case's whole time to the list, and a
# failed run (an error row, or the process ended badly) makes the script's status 1.
run() {
  local what="$1"
  shift
  local started=$SECONDS
  echo "== $what"
  if ! QUARRYTIDE_BENCH_CASE_TIMES="$times" "$@"; then
    echo "!! $what failed (exit code, or a case ended in an error)"
    status=1
  fi
  echo "   ($what: $((SECONDS - started)) s)"
}

plain="-^($windowFamilies|$clientFamilies)(/|$)"
if [ "$cheap" = 1 ]; then
  # Of each family its smallest case (the least sum of its numbers), and not the terrain dump of a
  # whole map through the launcher, which has no smaller form: one case per family shows that the
  # family still runs, at a small part of the cost of every case.
  cases="$("$program" --benchmark_list_tests --benchmark_filter="-^($windowFamilies|$clientFamilies|terrainDumpCommand)(/|$)" |
    awk -F/ '
      {
        family = $1; size = 0
        for (i = 2; i <= NF; i++) { value = $i; sub(/^[^:]*:/, "", value); if (value ~ /^-?[0-9]+$/) size += value < 0 ? -value : value }
        if (!(family in best)) order[++count] = family
        if (!(family in best) || size < least[family]) { best[family] = $0; least[family] = size }
      }
      END { for (i = 1; i <= count; i++) print best[order[i]] }' |
    sed -e 's/[][\.*+?(){}|^$]/\\&/g' | paste -sd'|')"
  plain="^($cases)\$"
fi
run "cases without a window" "$program" --benchmark_filter="$plain"

if [ "$cheap" = 0 ]; then
  export LP_NUM_THREADS="${LP_NUM_THREADS:-6}"
  screen=(xvfb-run -a -s "-screen 0 1280x720x24")
  run "cases in a window" "${screen[@]}" "$program" --benchmark_filter="^($windowFamilies)(/|$)"
  # The whole-client cases, one session per process, as their own scripts run them.
  cache="$work/enter-cache"
  for cell in 0/8/0 0/8/1 0/16/0 0/16/1 1/16/0 2/16/1; do
    IFS=/ read -r path distance warm <<<"$cell"
    QUARRYTIDE_BENCH_ENTER=1 QUARRYTIDE_BENCH_CACHE="$cache" run "entering, path $path, view $distance, warm $warm" \
      "${screen[@]}" "$program" --benchmark_filter="^BM_ClientEnterWorld/path:$path/viewDistance:$distance/warm:$warm/"
  done
  QUARRYTIDE_BENCH_CLIENT=1 QUARRYTIDE_BENCH_CLIENT_SECONDS=3 run "the client's frame rate" \
    "${screen[@]}" "$program" --benchmark_filter='^BM_ClientSurvivalFrameRate'
fi

echo
echo "== every case's wall time in seconds, its set-up included ($(wc -l < "$times") cases)"
cat "$times"
if grep -q " error: " "$times"; then
  status=1
fi
echo "== $([ "$status" = 0 ] && echo "every case ran to its end" || echo "FAILED: see the errors above")"
exit $status
