#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test tier.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")

# Windows tier (bits): orvex.exe and the maths checker, cross-built, under Wine give the Linux
# build's bytes: fixture blocks and renders in both variants, the embedded piece in both
# variants, the engine's C-library maths.
bash scripts/build-windows.sh orvex orvex_mathcheck >/dev/null
bash tests/windowsbits/run.sh build-windows/bin build

# Windows tier (programs): player.exe and miniplayer.exe under Wine, through a PulseAudio null
# sink, ESC in a Wine desktop on Xvfb, and without a sound device; orvex.exe's standard streams.
bash scripts/build-windows.sh player miniplayer >/dev/null
bash tests/windows/run.sh build-windows/bin build
