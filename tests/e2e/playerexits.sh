#!/usr/bin/env bash
# The other ways player ends: SIGTERM and SIGHUP (a closed terminal) count as ESC (the WAV
# is written, status 0), and a WAV that cannot be created is reported with status 1. Runs on
# the silent device.
# Usage: playerexits.sh PLAYER AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
player=$1 check=$2
require tmux

routeAlsaTo "unix:$work/no-server-here"
runInTmux "$player"
waitForPaneText "Press ESC to abort."
kill -TERM "$(programPid)"
waitForExit
expectStatus 0
expectTerminalRestored
"$check" wav "$work/cwd/Kestrin-Larkspill.wav" >/dev/null || die "no valid WAV after SIGTERM"
note "SIGTERM: WAV written, status 0"

tmux -S "$tmuxSocket" kill-server
rm -f "$work/cwd/Kestrin-Larkspill.wav"
runInTmux "$player"
waitForPaneText "Press ESC to abort."
kill -HUP "$(programPid)"
waitForExit
expectStatus 0
expectTerminalRestored
"$check" wav "$work/cwd/Kestrin-Larkspill.wav" >/dev/null || die "no valid WAV after SIGHUP"
note "SIGHUP: WAV written, status 0"

tmux -S "$tmuxSocket" kill-server
rm -f "$work/cwd/Kestrin-Larkspill.wav"
mkdir "$work/cwd/Kestrin-Larkspill.wav"
runInTmux "$player"
waitForPaneText "Press ESC to abort."
sendEscape
waitForExit
expectStatus 1
grep -qxF "player: cannot create Kestrin-Larkspill.wav: Is a directory" "$work/stderr" ||
    die "stderr: $(cat "$work/stderr")"
expectTerminalRestored
note "unwritable WAV: $(tail -1 "$work/stderr"), status 1"
note "passed"
