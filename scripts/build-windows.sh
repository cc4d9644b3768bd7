#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-windows/ (programs in
# build-windows/bin/: orvex.exe, player.exe, miniplayer.exe), or the targets named. The
# embedded track is compiled by the host build's orvex-trackc, built first into build/.
# ORVEX_JOBS sets how many jobs the build runs at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVEX_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target orvex-trackc >/dev/null
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DORVEX_HOST_TRACKC="$PWD/build/src/tools/orvex/orvex-trackc" >/dev/null
if [ $# -gt 0 ]; then
  for target; do cmake --build build-windows -j "$jobs" --target "$target"; done
else
  cmake --build build-windows -j "$jobs" --target orvex player miniplayer
fi
