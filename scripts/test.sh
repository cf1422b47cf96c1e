#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (gpu, audio and slow included).
# QUARRYTIDE_BUILD_TYPE chooses the build type (default RelWithDebInfo; .ci/run uses CI).
# QUARRYTIDE_TIMES_FILE, when set, names a file that receives the wall time of each step in seconds.
# QUARRYTIDE_BESIDE_TESTS, when set, is a command run at the lowest priority while the tests run
# (.ci/run runs its clang check so): it takes the time the cores would spend waiting with the tests
# (for a server, a window, a deadline), and its failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

record() {
  if [ -n "${QUARRYTIDE_TIMES_FILE:-}" ]; then
    echo "$1 $2" >> "$QUARRYTIDE_TIMES_FILE"
  fi
}
# The CPU seconds of every process of this script's that has ended (its children's user and system
# time): on a busy host the wall time of a step swings with the load, its CPU time much less.
children_cpu() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d", ($14 + $15) / tick }' "/proc/$$/stat"
}

started=$SECONDS
./scripts/install-deps.sh
record packages $((SECONDS - started))

started=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${QUARRYTIDE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build build
record configure+build $((SECONDS - started))
record configure+build-cpu "$(children_cpu)"
cpu_before_tests="$(children_cpu)"

# The X servers that the window tests borrow, one for each test that may run at once, each lent to
# one test at a time through CTest's resource allocation (tests/OnTestDisplay.sh): no X server
# starts for each test. Started as xvfb-run starts one (it signals when it is ready), with cookies
# in one authority file, on free display numbers from 200.
jobs="$(nproc)"
displays="$(mktemp -d)"
display_pids=()
stop_displays() {
  for pid in "${display_pids[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  rm -rf "$displays"
}
trap stop_displays EXIT
resources=()
if command -v Xvfb > /dev/null && command -v xauth > /dev/null && command -v mcookie > /dev/null; then
  export XAUTHORITY="$displays/authority"
  ids=""
  number=200
  while [ "${#display_pids[@]}" -lt "$jobs" ] && [ "$number" -lt 300 ]; do
    number=$((number + 1))
    [ -e "/tmp/.X$number-lock" ] && continue
    xauth -f "$XAUTHORITY" add ":$number" . "$(mcookie)" > /dev/null 2>&1 || continue
    trap : USR1
    (trap '' USR1; exec Xvfb ":$number" -screen 0 1280x720x24 -nolisten tcp -noreset -auth "$XAUTHORITY" > /dev/null 2>&1) &
    pid=$!
    wait "$pid" || true
    if kill -0 "$pid" 2> /dev/null; then
      display_pids+=("$pid")
      ids+="${ids:+, }{\"id\": \"x$number\", \"slots\": 1}"
    fi
  done
  # Xvfb signals its parent once it is ready, and again at each reset: -noreset keeps it from
  # resetting when its last client leaves, and the handler stays, so no signal ends this script.
  if [ -n "$ids" ]; then
    echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"display\": [$ids]}]}" > "$displays/displays.json"
    resources=(--resource-spec-file "$displays/displays.json")
  fi
fi

started=$SECONDS
status=0
beside=""
beside_cpu="$displays/beside-cpu"
if [ -n "${QUARRYTIDE_BESIDE_TESTS:-}" ]; then
  # The command's shell writes the CPU seconds of what it ran, so that the tests' own can be told
  # apart from it whichever ends first.
  nice -n 19 bash -c 'bash -c "$1"; status=$?
    awk -v tick="$(getconf CLK_TCK)" "{ sub(/^.*\\) /, \"\"); printf \"%d\", (\$14 + \$15) / tick }" /proc/$$/stat > "$2"
    exit $status' beside "$QUARRYTIDE_BESIDE_TESTS" "$beside_cpu" &
  beside=$!
fi
ctest --test-dir build --output-on-failure -j "$jobs" "${resources[@]}" || status=$?
record tests $((SECONDS - started))
if [ -z "$beside" ]; then
  record tests-cpu $(($(children_cpu) - cpu_before_tests))
  exit $status
fi
wait "$beside" || status=1
record "tests+beside" $((SECONDS - started))
both_cpu=$(($(children_cpu) - cpu_before_tests))
record tests-cpu $((both_cpu - $(cat "$beside_cpu" 2> /dev/null || echo 0)))
record beside-cpu "$(cat "$beside_cpu" 2> /dev/null || echo 0)"
record "tests+beside-cpu" "$both_cpu"
exit $status
