#!/usr/bin/env bash
# Installs what the player needs (no test tools), builds the player, and plays the embedded
# track with it until ESC (it does not stop at the end of the piece); the recording is then
# written to Kestrin-Larkspill.wav in the current directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" player
bash "$here/scripts/build.sh" player
exec "$here/build/bin/player"
