#!/usr/bin/env bash
# miniplayer's copy of the engine gives the bits of `orvex render --mini`: the embedded piece
# at a block size, whole or its first frames.
# Usage: compare.sh PLAINCOPYRENDER ORVEX WORKDIR BLOCK [FRAMES]
set -euo pipefail
render=$1 orvex=$2 work=$3 block=$4 frames=${5:-}
mkdir -p "$work"
length=()
[ -n "$frames" ] && length=(--frames "$frames")
"$orvex" render --mini --format f32 --block "$block" "${length[@]}" --quiet -o "$work/mini.$block.wav"
# The f32 WAV header is 58 bytes; its data chunk's length says how many frames to render.
bytes=$(od -An -tu4 -j54 -N4 "$work/mini.$block.wav" | tr -d ' ')
"$render" "$block" $((bytes / 8)) "$work/plain.$block.raw"
tail -c +59 "$work/mini.$block.wav" | cmp - "$work/plain.$block.raw"
rm -f "$work/mini.$block.wav" "$work/plain.$block.raw"
