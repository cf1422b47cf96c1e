#!/usr/bin/env bash
# Installs every Debian package Quarrytide needs to build, test and run.
# Idempotent: asks dpkg what is missing and installs only that.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git ccache
  # libraries the engine links against
  zlib1g-dev libdeflate-dev libsdl2-dev libvulkan-dev libopenal-dev liblua5.3-dev
  libcrypto++-dev uuid-dev libstb-dev libglm-dev
  # run time: software Vulkan (a window asks for its surface), the shader compiler, headless display
  mesa-vulkan-drivers glslc xvfb xauth
  # Vulkan validation layer: the gpu tests run with it on
  vulkan-validationlayers
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3
  # test only: the client's end-to-end tests press keys through the X test extension
  xdotool
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
