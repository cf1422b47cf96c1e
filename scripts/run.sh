#!/usr/bin/env bash
# Installs what is missing, builds, and runs the developer tool with the given arguments from
# the directory "run/" (its log, settings file and world files go there).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target quarrytide-devtool
mkdir -p run
cd run
exec ../build/tools/devtool/quarrytide-devtool "$@"
