#!/usr/bin/env bash
# miniplayer.exe under Wine: it plays through the server, ends at ESC with status 0, prints
# nothing and writes no file; its first 0.2 s (the fill before playback) reach the server as
# the Linux build's mini variant renders them.
# Usage: miniplayerwine.sh MINIPLAYER.EXE ORVEX AUDIOCHECK
source "$(dirname "$0")/winelib.sh"
miniplayer=$1 orvex=$2 check=$3

startPulseAndCapture
runWine "$miniplayer"
waitForPlayback
sleep 2
pressEscape
waitForWineExit
stopCapture
expectStatus 0
expectNothingPrinted
[ -z "$(ls -A "$work/cwd")" ] || die "files written: $(ls -A "$work/cwd")"
"$check" sound "$work/capture.raw" || die "the server received no sound"
note "played, ended at ESC, nothing printed, no file"
"$orvex" render -o "$work/render.wav" --frames 8820 --mini --quiet
run=$("$check" gapped "$work/render.wav" "$work/capture.raw") || die "the server did not receive the mini render's first 8820 frames"
echo "$run" | grep -q "WAV frames 0\.\.8820 of 8820" || die "the server did not receive all of the mini render's first 8820 frames: $run"
note "the server received the Linux orvex render --mini --frames 8820; passed"
