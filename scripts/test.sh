#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (gpu, audio and slow included).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
