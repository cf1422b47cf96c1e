#!/usr/bin/env bash
# Installs what is missing, builds (the generated assets included), and runs the developer tool from
# the directory "run/" (its log, settings file and world files go there; "run/assets" links to the
# generated tree). With arguments, they are the tool's command line; without,
# it creates the world file "run/demo.quarrytide" if there is none and tests it for damage.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target quarrytide-devtool quarrytide-assets
mkdir -p run
# The generated assets tree, found as "assets" in the working directory.
ln -sfn ../build/assets run/assets
cd run
devtool=../build/tools/devtool/quarrytide-devtool
if [ $# -gt 0 ]; then
  exec "$devtool" "$@"
fi
if [ ! -e demo.quarrytide ]; then
  "$devtool" wcreate demo.quarrytide
fi
exec "$devtool" wtest demo.quarrytide
