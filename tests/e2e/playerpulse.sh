#!/usr/bin/env bash
# player through a real PulseAudio server: banner, sound, ESC, the WAV, and the audio the
# server received compared with the WAV.
# Usage: playerpulse.sh PLAYER ORVEX|none AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
player=$1 orvex=$2 check=$3
require tmux pulseaudio pactl parec

startPulseAndCapture
runInTmux "$player"
waitForPaneText "Press ESC to abort."
started=$(now)
expectBannerOnly
sleep 3
[ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] || die "player is not playing through the server"
ended=$(now)
escapeAndExpectCleanExit
expectBannerOnly
expectTerminalRestored

wav=$work/cwd/Kestrin-Larkspill.wav
frames=$("$check" wav "$wav") || die "the WAV is not valid"
expectWavLength "$frames" "$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')"

if [ "$orvex" = none ]; then
    note "orvex is not built: the comparison with its render is skipped"
else
    "$orvex" render -o "$work/render.wav" --frames 8820 --quiet
    "$check" prefix "$wav" "$work/render.wav" 8820 || die "the WAV's first 8820 frames differ from orvex render"
    note "the WAV's first 8820 frames equal orvex render --frames 8820"
fi

"$check" contiguous "$wav" "$work/capture.raw" || die "the server did not receive the WAV's frames in order"
note "passed"
