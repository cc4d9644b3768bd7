#!/usr/bin/env bash
# player.exe under Wine through a PulseAudio null sink: the banner, sound, ESC in the Wine
# desktop, exit status 0, the WAV; what the server received is the WAV's frames in order, and
# the whole WAV is what the Linux build renders at the streaming thread's call size.
# Usage: playerwine.sh PLAYER.EXE ORVEX AUDIOCHECK
source "$(dirname "$0")/winelib.sh"
player=$1 orvex=$2 check=$3

startPulseAndCapture
runWine "$player"
waitForOutput "Press ESC to abort."
started=$(now)
waitForPlayback
sleep 1.5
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
# After its first fill of 8820 frames the streaming thread renders what Wine's play cursor
# moved on, mostly 441 frames (10 ms), more when either side is late. The piece's first 2.35 s
# (103,635 frames) have the same bits at every call size; after that they depend on where the
# calls split. The player plays less than that, so the whole WAV is compared, and the test
# checks that its stretch still is free of the split (at 441 and at 8820 frames per call).
"$orvex" render -o "$work/render.wav" --frames "$frames" --block 441 --quiet
"$orvex" render -o "$work/render8820.wav" --frames "$frames" --block 8820 --quiet
"$check" prefix "$work/render.wav" "$work/render8820.wav" "$frames" ||
    die "the piece's first $frames frames depend on the call size: the WAV must be shorter"
"$check" prefix "$wav" "$work/render.wav" "$frames" ||
    die "the WAV differs from the Linux orvex render --block 441 of its $frames frames"
note "the WAV equals the Linux orvex render --block 441 --frames $frames (and --block 8820)"
# Wine mixes into the server's stream every 10 ms; on a busy machine it is late now and then,
# and the server plays silence until the stream goes on. What the server received is still
# the WAV's frames in order, at least the first 1 s of the 1.5 s played.
run=$("$check" gapped "$wav" "$work/capture.raw") || die "the server did not receive the WAV's frames in order"
note "$run"
[ "$(echo "$run" | sed -n 's/.*WAV frames 0\.\.\([0-9]*\) of.*/\1/p')" -ge 44100 ] || die "the server received less than 1 s of the WAV"
note "passed"
