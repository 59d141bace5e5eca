#!/usr/bin/env bash
# Installs the Debian packages the game and its tests need. Safe to run again.
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libode-dev
          libpng-dev zlib1g-dev libsdl2-dev libgl-dev xvfb xauth libgl1-mesa-dri
          libfreetype-dev fonts-dejavu-core clang libclang-rt-dev xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
