#!/usr/bin/env bash
# Checks that the fuzz build (README, "Fuzzing") still compiles: clang's front end alone
# (-fsyntax-only) over every object of a clang tree configured as that build (the engine, the
# programs and the fuzz targets; the tests and benchmarks are g++'s alone), so that code only g++
# accepts is caught before anyone needs a fuzzer. It writes no object and links nothing, and each
# fuzz target's source is checked once (its replay program compiles the same file). Its tree is
# build-clang-check/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-clang-check
# Without precompiled headers: a syntax-only run writes none for the sources to use. Batches of 48
# sources instead of the build's 8: a front end alone spends most of its time in the headers a
# batch shares (from 8 to 24 the check took half as long, from 24 to 48 a tenth less CPU time,
# each front end then holding about 540 MB). The syntax-only flag comes once the compiler
# checks have passed (they link a program) and stay cached. The shaders, which the engine's
# sources wait for, are compiled without the optimiser: nothing runs them here.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=CI -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=48 -DQUARRYTIDE_FUZZ=ON -DQUARRYTIDE_BUILD_TESTS=OFF -DQUARRYTIDE_BUILD_BENCH=OFF \
  -DQUARRYTIDE_OPTIMIZE_SHADERS=OFF \
  > /dev/null
cmake -S . -B "$dir" -DCMAKE_CXX_FLAGS=-fsyntax-only > /dev/null
# Every object of the tree but the replay programs' copies of the targets; ninja still runs the
# generators they depend on (the shaders).
mapfile -t objects < <(ninja -C "$dir" -t targets all | sed -n 's/^\([^:]*\.o\): .*/\1/p' \
  | grep -v '_replay\.dir/targets/')
# One front end per core: beside the tests (.ci/run) more would only hold more memory.
ninja -C "$dir" -j "$(nproc)" -k 0 "${objects[@]}"
