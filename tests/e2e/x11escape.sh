#!/usr/bin/env bash
# ESC on an X11 display ends player wherever the keyboard focus is, and the display going
# away leaves player running on its terminal. Runs on the silent device.
# Usage: x11escape.sh PLAYER AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
player=$1 check=$2
require tmux Xvfb xdotool

startDisplay
routeAlsaTo "unix:$work/no-server-here"

# A short press, about as long as a finger's; the terminal gets no key at all.
runInTmux "$player"
waitForPaneText "Press ESC to abort."
sleep 0.5
xdotool keydown Escape
sleep 0.08
xdotool keyup Escape
waitForExit
expectStatus 0
"$check" wav "$work/cwd/Kestrin-Larkspill.wav" >/dev/null || die "no valid WAV"
note "ESC on the display: WAV written, status 0"

tmux -S "$tmuxSocket" kill-server
rm -f "$work/cwd/Kestrin-Larkspill.wav"
runInTmux "$player"
waitForPaneText "Press ESC to abort."
stopPid "$work/xvfb.pid"
sleep 0.5
[ ! -f "$work/status" ] || die "player ended with the display: status $(cat "$work/status"), stderr: $(cat "$work/stderr")"
sendEscape
waitForExit
expectStatus 0
expectTerminalRestored
"$check" wav "$work/cwd/Kestrin-Larkspill.wav" >/dev/null || die "no valid WAV"
note "display gone: player went on, ESC in the terminal ended it; passed"
