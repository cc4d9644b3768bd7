#!/usr/bin/env bash
# Web tier: the site in build-web/site served on 127.0.0.1 (a free port, a server this script
# starts and stops by its PID), driven in headless chromium by tests/web/pagetest.mjs. The
# native tool renders the same stretches first: the piece's first 60 s and every fixture, at
# calls of 128 frames, as f32; a stretch with --solo and --mute; one fixture as Render WAV
# writes it. Usage: tests/web/run.sh SITE ORVEX [SCREENSHOT.png]
set -euo pipefail
site=$1
orvex=$2
screenshot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-web.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$here" && npm ci --silent --no-audit --no-fund >/dev/null)

# The f32 samples' hash: the WAV file less its 58-byte header.
native() {
  local name=$1
  shift
  "$orvex" render "$@" -o "$work/$name.wav" --block 128 --format f32 --quiet
  tail -c +59 "$work/$name.wav" | sha256sum | cut -d' ' -f1 > "$work/native/$name.sha256"
  echo $(( ($(stat -c %s "$work/$name.wav") - 58) / 8 )) > "$work/native/$name.frames"
  rm "$work/$name.wav"
}
mkdir "$work/native"
native larkspill-60s --seconds 60
for fixture in "$here"/../fixtures/*.orvex; do
  name=$(basename "$fixture" .orvex)
  cp "$fixture" "$work/native/$name.source"
  native "$name" "$fixture"
done

# Solo and mute: the page's buttons against the tool's options.
"$orvex" render -o "$work/muted.wav" --block 128 --format f32 --quiet --seconds 30 --solo 3 --mute 6
tail -c +59 "$work/muted.wav" | sha256sum | cut -d' ' -f1 > "$work/native/muted.mutedsha256"
echo $(( ($(stat -c %s "$work/muted.wav") - 58) / 8 )) > "$work/native/muted.frames"

# Render WAV: the file orvex render writes by default (16 bits, calls of 8820 frames).
cp "$here/../fixtures/minimal.orvex" "$work/native/wav.source"
"$orvex" render "$work/native/wav.source" -o "$work/wav.wav" --quiet
sha256sum "$work/wav.wav" | cut -d' ' -f1 > "$work/native/wav.wavsha256"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" 2>/dev/null && break
  sleep 0.1
done
node "$here/pagetest.mjs" "http://127.0.0.1:$port/index.html" "$work/native" $screenshot
