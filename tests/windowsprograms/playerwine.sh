#!/usr/bin/env bash
# player.exe under Wine through a PulseAudio null sink: the banner, sound, ESC in the Wine
# desktop, exit status 0, the WAV; what the server received is the WAV's frames in order, and
# the WAV begins with what the Linux build renders.
# Usage: playerwine.sh PLAYER.EXE ORVEX AUDIOCHECK
source "$(dirname "$0")/winelib.sh"
player=$1 orvex=$2 check=$3

startPulseAndCapture
runWine "$player"
waitForOutput "Press ESC to abort."
started=$(now)
waitForPlayback
sleep 3
ended=$(now)
pressEscape
waitForWineExit
sleep 0.3
stopCapture
expectStatus 0
# The C library writes text with Windows line ends.
[ "$(tr -d '\r' <"$work/stdout")" = "$banner" ] || die "stdout is not the banner alone: $(cat "$work/stdout")"
[ ! -s "$work/stderr" ] || die "stderr: $(cat "$work/stderr")"

wav=$work/cwd/Kestrin-Larkspill.wav
frames=$("$check" wav "$wav") || die "the WAV is not valid"
note "WAV of $frames frames after $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s played and ESC"
"$orvex" render -o "$work/render.wav" --frames 8820 --quiet
"$check" prefix "$wav" "$work/render.wav" 8820 || die "the WAV's first 8820 frames differ from the Linux orvex render"
note "the WAV's first 8820 frames equal the Linux orvex render --frames 8820"
# Wine mixes into the server's stream every 10 ms; on a busy machine it is late now and then,
# and the server plays silence until the stream goes on. What the server received is still
# the WAV's frames in order, at least the first 2 s of the 3 s played.
run=$("$check" gapped "$wav" "$work/capture.raw") || die "the server did not receive the WAV's frames in order"
note "$run"
[ "$(echo "$run" | sed -n 's/.*WAV frames 0\.\.\([0-9]*\) of.*/\1/p')" -ge 88200 ] || die "the server received less than 2 s of the WAV"
note "passed"
