#!/usr/bin/env bash
# Installs what Orvex needs on Debian 12 (run as root): everything that building, playing
# and testing takes, or with "player" only what building the programs and playing takes
# (scripts/play.sh).
# Usage: setup.sh [player]
set -euo pipefail
player_packages=(
  cmake g++ make
  libasound2-dev libasound2-plugins
)
packages=(
  pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  alsa-utils
  pulseaudio pulseaudio-utils
  sox tmux ffmpeg binutils
  python3 python3-numpy
  xvfb xdotool
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64
  clang libclang-rt-14-dev llvm
  lv2-dev liblilv-dev lilv-utils sordi jalv jackd2 python3-jack-client  # the LV2 plugin and its tests
  emscripten chromium
  librtmidi-dev  # MIDI ports for orvex play --midi
)
case ${1:-} in
  player) packages=("${player_packages[@]}") ;;
  "") packages+=("${player_packages[@]}") ;;
  *) echo "usage: setup.sh [player]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
