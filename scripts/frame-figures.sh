#!/usr/bin/env bash
# The frame-rate figures of the world frame on the software driver, for comparing a change with
# the last figures: runs the client benchmark (scripts/client-fps.sh: 1280 x 720, a new survival
# world of seed 42 at view distance 8) three times at the default settings and three times with
# "ambientOcclusion=off shadows=off godRaySamples=0 fxaa=off", interleaved (default, off, default,
# ...) so that a change in the machine's load falls on both alike. Each run counts frames for
# QUARRYTIDE_BENCH_CLIENT_SECONDS (15 unless given) and holds /tmp/gpu-bench.lock, so that only
# one full-size measurement runs on the machine at a time; the load average is read before each.
# Prints for each setting the median fps with every run's fps and load average beside it, and
# the median GPU time of each world pass. Builds the benchmark program in "build", or in the
# build directory given as the first argument. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
export QUARRYTIDE_BENCH_CLIENT_SECONDS="${QUARRYTIDE_BENCH_CLIENT_SECONDS:-15}"
off="ambientOcclusion=off shadows=off godRaySamples=0 fxaa=off"
runs=3
results="$(mktemp -d /tmp/frame-figures-XXXXXX)"
trap 'rm -rf "$results"' EXIT
# Built once here, so that the runs under the lock only measure.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target quarrytide-bench >&2
fi

for run in $(seq 1 "$runs"); do
  for setting in default off; do
    settings=""
    if [ "$setting" = off ]; then
      settings="$off"
    fi
    cut -d ' ' -f 1-3 /proc/loadavg > "$results/$setting-$run.load"
    echo "run $run, $setting settings (load average $(cat "$results/$setting-$run.load"))" >&2
    QUARRYTIDE_BENCH_CLIENT_SETTINGS="$settings" flock /tmp/gpu-bench.lock scripts/client-fps.sh "$build" \
      --benchmark_out="$results/$setting-$run.json" --benchmark_out_format=json >&2
  done
done

python3 - "$results" "$runs" "$off" <<'PYTHON'
import json
import statistics
import sys

folder, runs, off = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for setting, title in (("default", "default settings"), ("off", off)):
    figures = []
    for run in range(1, runs + 1):
        with open(f"{folder}/{setting}-{run}.json") as file:
            report = json.load(file)
        with open(f"{folder}/{setting}-{run}.load") as file:
            load = file.read().strip()
        benchmark = next(b for b in report["benchmarks"] if b["name"].startswith("BM_ClientSurvivalFrameRate"))
        if benchmark.get("error_occurred"):
            sys.exit(f"{setting} run {run}: {benchmark.get('error_message', 'the benchmark failed')}")
        figures.append((benchmark, load))
    fps = [benchmark["fps"] for benchmark, _ in figures]
    runs_text = ", ".join(f"{benchmark['fps']:.2f} (load {load})" for benchmark, load in figures)
    print(f"{title}: median {statistics.median(fps):.2f} fps; runs {runs_text}")
    passes = sorted({key for benchmark, _ in figures for key in benchmark if key.endswith("GpuMs")})
    medians = []
    for key in passes:
        values = [benchmark[key] for benchmark, _ in figures if key in benchmark]
        medians.append(f"{key[:-len('GpuMs')]} {statistics.median(values):.1f} ms")
    print("  median GPU time per pass: " + ", ".join(medians))
PYTHON
