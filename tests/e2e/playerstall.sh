#!/usr/bin/env bash
# player stopped for half a second (as a loaded machine might stop it): the sound server
# runs dry, and once player runs again its device recovers and the track plays on.
# Usage: playerstall.sh PLAYER AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
player=$1 check=$2
require tmux pulseaudio pactl parec

startPulseAndCapture
runInTmux "$player"
waitForPaneText "Press ESC to abort."
sleep 0.5
pid=$(programPid)
kill -STOP "$pid"
sleep 0.5
kill -CONT "$pid"
sleep 2
escapeAndExpectCleanExit
"$check" resumed "$work/cwd/Kestrin-Larkspill.wav" "$work/capture.raw" || die "the track did not play on after the stall"
note "passed"
