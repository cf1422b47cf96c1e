#!/usr/bin/env bash
# Installs every Debian package Quarrytide needs to build, test and run.
# Idempotent: asks dpkg what is missing and installs only that.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git ccache lld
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
  # the fuzz build and CI's check that it compiles: clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # CI's layout check (scripts/check-format.sh)
  clang-format
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$package")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The software Vulkan driver from Debian 12's own release (Mesa 22.3) runs both sides of every
# branch of a shader for all the pixels it shades together; Mesa 25 skips the code that none of
# them takes, which the world's ray-marching shaders rely on for their frame rate. On Debian 12 it
# comes from the distribution's backports archive (pinned low, so nothing else is taken from it);
# later releases ship it.
. /etc/os-release
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers)
if [ "${VERSION_CODENAME:-}" = bookworm ] && dpkg --compare-versions "$mesa_version" lt 25; then
  echo "Installing the software Vulkan driver from bookworm-backports (installed: $mesa_version)"
  printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
    | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi
