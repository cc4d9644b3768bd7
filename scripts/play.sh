#!/usr/bin/env bash
# Installs what is needed, builds, and plays the embedded track with the recording player.
# Press ESC to stop; the recording is written to Kestrin-Larkspill.wav in the current directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" player
exec "$here/build/bin/player"
