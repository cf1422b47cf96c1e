#!/usr/bin/env bash
# The client's frame beside an established voxel client's on the same software driver: runs the
# peer client's measurement (../shared/tools/peer-client-fps.sh from the repository, unless
# QUARRYTIDE_PEER_SCRIPT names another; it installs the peer's own Debian packages, so it needs
# root the first time) at a 128-block view range with 6 rasteriser threads, and the whole-client
# benchmark (scripts/client-fps.sh says what it counts: view distance 8, 128 blocks, the camera
# still and then turning at 30 degrees a second), one after the other for the given number of
# pairs (3 unless given), every run pinned to the same cores (QUARRYTIDE_PEER_CORES, 2-7 unless
# given) with LP_NUM_THREADS=6. Each run holds /tmp/gpu-bench.lock, as scripts/frame-figures.sh
# does, so that no other full-size measurement runs beside it. Prints per pair the peer's frames a
# second, the benchmark's still and turning rates with each one's ratio to that pair's peer, and
# the load average before each run and the benchmark's rasteriserWaitMs (the time its rasteriser
# threads waited for a processor: near 0 on a host that runs nothing else); at the end the means,
# the turning rate held against the peers' mean. Builds the benchmark program in "build", or in the
# build directory given as the first argument. Not part of the test command.
# QUARRYTIDE_BENCH_CLIENT_SECONDS shortens each of the benchmark's counts (30 s unless given); the
# peer script's WARMUP and MEASURE (30 s each unless given) are passed on to it.
# Usage: scripts/peer-fps.sh [build directory] [pairs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pairs="${2:-3}"
peer="${QUARRYTIDE_PEER_SCRIPT:-../shared/tools/peer-client-fps.sh}"
cores="${QUARRYTIDE_PEER_CORES:-2-7}"
if [ ! -x "$peer" ]; then
  echo "no peer measurement at $peer (set QUARRYTIDE_PEER_SCRIPT)" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target quarrytide-bench >&2
results="$(mktemp -d /tmp/peer-fps-XXXXXX)"
trap 'rm -rf "$results"' EXIT
export LP_NUM_THREADS=6

load() { cut -d ' ' -f 1 /proc/loadavg; }

for pair in $(seq "$pairs"); do
  peerLoad=$(load)
  flock /tmp/gpu-bench.lock taskset -c "$cores" "$peer" 128 6 > "$results/peer-$pair.log" 2>&1 || true
  peerFps=$(sed -n 's/.* = \([0-9.]*\) fps .*/\1/p' "$results/peer-$pair.log" | head -n 1)
  if [ -z "$peerFps" ]; then
    echo "pair $pair: the peer gave no rate:" >&2
    tail -n 5 "$results/peer-$pair.log" >&2
    continue
  fi
  ownLoad=$(load)
  if ! QUARRYTIDE_BENCH_CLIENT=1 flock /tmp/gpu-bench.lock taskset -c "$cores" \
    xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/quarrytide-bench" \
    --benchmark_filter='^BM_ClientSurvivalFrameRate' --benchmark_format=json \
    --benchmark_out="$results/own-$pair.json" --benchmark_out_format=json > "$results/own-$pair.log" 2>&1; then
    echo "pair $pair: the benchmark failed:" >&2
    tail -n 5 "$results/own-$pair.log" >&2
    continue
  fi
  echo "$peerFps" > "$results/pair-$pair.peer"
  python3 - "$results/own-$pair.json" "$pair" "$peerFps" "$peerLoad" "$ownLoad" <<'PYTHON'
import json
import sys

run = json.load(open(sys.argv[1]))["benchmarks"][0]
pair, peer, peerLoad, ownLoad = sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
if run.get("error_occurred"):
    sys.exit(f"pair {pair}: {run.get('error_message', 'the benchmark failed')}")
line = f"pair {pair}: peer {peer:.2f} fps (load {peerLoad}); still {run['fps']:.2f} fps = {run['fps'] / peer:.2f} x"
if "turningFps" in run:
    line += f"; turning {run['turningFps']:.2f} fps = {run['turningFps'] / peer:.2f} x"
line += f" (load {ownLoad}, rasteriserWaitMs {run.get('rasteriserWaitMs', 0):.1f})"
print(line, flush=True)
PYTHON
done

python3 - "$results" <<'PYTHON'
import glob
import json
import os
import statistics
import sys

folder = sys.argv[1]
peers, still, turning = [], [], []
for marker in sorted(glob.glob(os.path.join(folder, "pair-*.peer"))):
    pair = marker[len(os.path.join(folder, "pair-")):-len(".peer")]
    run = json.load(open(os.path.join(folder, f"own-{pair}.json")))["benchmarks"][0]
    if run.get("error_occurred"):
        continue
    peers.append(float(open(marker).read()))
    still.append(run["fps"] / peers[-1])
    if "turningFps" in run:
        turning.append(run["turningFps"])
if not peers:
    sys.exit("no pair completed")
peerMean = statistics.mean(peers)
line = f"means over {len(peers)} pairs: peer {peerMean:.2f} fps; still {statistics.mean(still):.2f} x the pair's peer"
if turning:
    line += f"; turning {statistics.mean(turning):.2f} fps = {statistics.mean(turning) / peerMean:.2f} x the peers' mean"
print(line)
PYTHON
