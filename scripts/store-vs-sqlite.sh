#!/usr/bin/env bash
# The world file store against SQLite as whole processes, as a person runs them: 1,000 files of
# 20 KB (two chunks of terrain-shaped block data each, padded with zeros) put into an empty world
# file by "quarrytide-devtool wimportdir" and, beside it, into a new database by the sqlite3
# program in one transaction with synchronous=FULL, each process reading the files itself. The
# runs alternate (store, SQLite, store, ...) so that a change in the machine's load falls on both
# alike, pinned to the processors of QUARRYTIDE_PIN_CPUS when it is set (a taskset list such as
# "4-7"). Prints every run's wall and CPU time, then the medians, their ratio and the two files'
# sizes; the start of each program alone (the developer tool refusing an empty command line, the
# sqlite3 program answering one query in memory) is timed the same way, as the part of the figures
# that is process start. Builds the developer tool in "build", or in the build directory given as
# the first argument; QUARRYTIDE_DEVTOOL names another developer tool to run instead, and
# QUARRYTIDE_STORE_RUNS the number of runs of each (9 unless given). Needs the Debian package
# sqlite3. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${QUARRYTIDE_STORE_RUNS:-9}"
devtool="${QUARRYTIDE_DEVTOOL:-}"
if [ -z "$devtool" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --target quarrytide-devtool >&2
  devtool="$(pwd)/$build/tools/devtool/quarrytide-devtool"
fi
# The script works in a directory of its own: a developer tool named by a path relative to the
# checkout is found from there too.
case "$devtool" in
  /*) ;;
  */*) devtool="$(pwd)/$devtool" ;;
esac
command -v sqlite3 >/dev/null || { echo "the sqlite3 program is missing (Debian package sqlite3)" >&2; exit 1; }
pin=()
if [ -n "${QUARRYTIDE_PIN_CPUS:-}" ]; then
  pin=(taskset -c "$QUARRYTIDE_PIN_CPUS")
fi

work="$(mktemp -d /tmp/quarrytide-store-vs-sqlite-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in
# The files: each chunk's blocks are stone below a rolling surface with scattered ores, three
# layers of dirt and grass on top, air above; its meta bytes are mostly zero; 120 bytes of
# records follow.
LC_ALL=C awk -v count=1000 -v dir=in '
function chunk(c,    x, y, z, s, b, layer, meta, out, r) {
  srand(c * 7919 + 1)
  out = ""
  for (z = 0; z < 16; z++) {
    layer = ""
    for (y = 0; y < 16; y++)
      for (x = 0; x < 16; x++) {
        s = 4 + c % 9 + (x * 3 + y * 5 + c) % 5 - 2
        if (z < s - 3) b = rand() < 0.025 ? 5 + int(rand() * 4) : 1
        else if (z < s) b = 2
        else if (z == s) b = 3
        else b = 0
        layer = layer sprintf("%c", b)
      }
    out = out layer
  }
  meta = ""
  for (r = 0; r < 4096; r++) meta = meta (rand() < 0.01 ? sprintf("%c", int(rand() * 256)) : "\0")
  out = out meta
  for (r = 0; r < 120; r++) out = out sprintf("%c", int(rand() * 256))
  return out
}
BEGIN {
  for (i = 0; i < count; i++) {
    data = chunk(i) chunk(i + count)
    while (length(data) < 20480) data = data "\0"
    printf "%s", substr(data, 1, 20480) > (dir "/f" i ".dat")
    close(dir "/f" i ".dat")
  }
}'
{
  echo "PRAGMA synchronous=FULL;"
  echo "CREATE TABLE files (name TEXT PRIMARY KEY, data BLOB);"
  echo "BEGIN;"
  for i in $(seq 0 999); do
    echo "INSERT INTO files VALUES ('f$i.dat', readfile('in/f$i.dat'));"
  done
  echo "COMMIT;"
} >import.sql

# Runs the command, its output discarded, and appends "wall user system" in milliseconds to the
# file named first.
timed() {
  local into="$1"
  shift
  local TIMEFORMAT='%3R %3U %3S'
  { time "${pin[@]}" "$@" >/dev/null 2>&1 || true; } 2>>"$into.raw"
  tail -n 1 "$into.raw" | awk '{ printf "%.1f %.1f %.1f\n", $1 * 1000, $2 * 1000, $3 * 1000 }' >>"$into"
}

for run in $(seq 1 "$runs"); do
  rm -f world.quarrytide world.db
  "$devtool" wcreate world.quarrytide >/dev/null 2>&1
  timed store "$devtool" wimportdir world.quarrytide in
  rm -rf out
  "$devtool" wunpack world.quarrytide out >/dev/null 2>&1 && diff -rq in out >/dev/null \
    || { echo "the world file does not give back the files wimportdir put into it" >&2; exit 1; }
  timed sqlite sh -c "sqlite3 world.db < import.sql"
  timed storeStart "$devtool"
  timed sqliteStart sqlite3 :memory: "select 1;"
  echo "run $run: wimportdir $(tail -n 1 store | cut -d' ' -f1) ms, sqlite3 $(tail -n 1 sqlite | cut -d' ' -f1) ms" \
    "(load $(cut -d' ' -f1 /proc/loadavg))"
done

median() { sort -n -k"$2" "$1" | awk -v column="$2" '{ v[NR] = $column } END { print v[int((NR + 1) / 2)] }'; }
storeBytes=$(stat -c %s world.quarrytide)
sqliteBytes=$(stat -c %s world.db)
echo
printf "%-34s %10s %10s %10s\n" "median of $runs runs (ms)" wall user system
printf "%-34s %10s %10s %10s\n" "wimportdir" "$(median store 1)" "$(median store 2)" "$(median store 3)"
printf "%-34s %10s %10s %10s\n" "sqlite3, one transaction" "$(median sqlite 1)" "$(median sqlite 2)" "$(median sqlite 3)"
printf "%-34s %10s %10s %10s\n" "developer tool start alone" "$(median storeStart 1)" "$(median storeStart 2)" \
  "$(median storeStart 3)"
printf "%-34s %10s %10s %10s\n" "sqlite3 start alone" "$(median sqliteStart 1)" "$(median sqliteStart 2)" \
  "$(median sqliteStart 3)"
awk -v a="$(median store 1)" -v b="$(median sqlite 1)" 'BEGIN { printf "wimportdir / sqlite3 (wall): %.2f\n", a / b }'
awk -v a="$storeBytes" -v b="$sqliteBytes" \
  'BEGIN { printf "file bytes: world %d, database %d (world / database %.3f)\n", a, b, a / b }'
