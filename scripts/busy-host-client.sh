#!/usr/bin/env bash
# The shipped client on a host without a GPU driver, idle and busy: builds the client and the
# benchmark program (in "build", or the build directory given as the first argument) and runs the
# benchmark's whole-client cases (bench/ShippedClientBusyHostBench.cpp) under xvfb-run on a
# 1920 x 1080 screen with Mesa's software Vulkan driver, one case per process, each with empty
# caches, the validation layer on and a flat world at view distance 4 opened from the command line:
#   case 0: idle, the window shrunk to 800 x 600 while the world's loading screen stands and grown
#           back 3 s later (longestGapS, the longest time between presented frames; target < 1 s);
#   case 1: the same on the asset loading screen;
#   case 2: two busy loops per core on the client's cores (the first half of the host's), SIGTERM
#           3 s after "Preloading complete" (quitS, until the process has ended; target < 5 s);
#   case 3: as case 2, SIGTERM 1 s after "The world is shown".
# Each prints validationMessages (target 0) and exitCode (target 0). xdotool resizes the window.
# QUARRYTIDE_BUSY_HOST_RUNS runs the four cases that many times (default 1); the table at the end
# lists every run. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target quarrytide-bench quarrytide
export QUARRYTIDE_BENCH_SHIPPED_CLIENT=1
export QUARRYTIDE_ASSETS_DIR="$PWD/$build/assets"
runs="${QUARRYTIDE_BUSY_HOST_RUNS:-1}"
figures="$(mktemp /tmp/quarrytide-busy-host-XXXXXX)"
trap 'rm -f "$figures"' EXIT
for run in $(seq "$runs"); do
  for case in 0 1 2 3; do
    echo "run $run, case $case; load before it: $(cut -d' ' -f1-3 /proc/loadavg)"
    xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/quarrytide-bench" \
      --benchmark_filter="^BM_ShippedClientOnSlowHost/case:$case/" --benchmark_format=json \
      --benchmark_out="$figures.json" --benchmark_out_format=json > /dev/null
    python3 - "$figures.json" "$case" >> "$figures" <<'EOF'
import json, sys
for entry in json.load(open(sys.argv[1]))["benchmarks"]:
    if entry.get("error_occurred"):
        print(sys.argv[2], "error:", entry.get("error_message"))
        continue
    print(sys.argv[2], entry.get("longestGapS", -1), entry.get("quitS", -1), entry.get("exitCode", -1),
          entry.get("validationMessages", -1), entry.get("runS", -1))
EOF
    tail -1 "$figures"
  done
done
rm -f "$figures.json"

# A figure of -1 does not apply to the case.
awk '
BEGIN {
  name[0] = "resize, world loading screen, idle"; name[1] = "resize, asset loading screen, idle"
  name[2] = "SIGTERM 3 s after preloading, busy"; name[3] = "SIGTERM 1 s after shown, busy"
  printf "\n%-38s %-22s %-22s %-9s %-11s %s\n", "case", "longestGapS", "quitS", "exitCode", "validation", "runS"
}
$2 == "error:" { printf "%-38s %s\n", name[$1], $0; next }
{
  gap = $2 < 0 ? "-" : sprintf("%.3g (%s)", $2, $2 < 1 ? "< 1: met" : "< 1: MISSED")
  quit = $3 < 0 ? "-" : sprintf("%.3g (%s)", $3, $3 < 5 ? "< 5: met" : "< 5: MISSED")
  printf "%-38s %-22s %-22s %-9d %-11d %.3g\n", name[$1], gap, quit, $4, $5, $6
}' "$figures"
