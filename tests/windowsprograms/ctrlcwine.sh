#!/usr/bin/env bash
# Ctrl-C ends player.exe as ESC does: status 0 and the WAV of what it played. Wine turns the
# SIGINT a terminal sends the program into the console's Ctrl-C event.
# Usage: ctrlcwine.sh PLAYER.EXE AUDIOCHECK
source "$(dirname "$0")/winelib.sh"
player=$1 check=$2

startPulseAndCapture
runWine "$player"
waitForOutput "Press ESC to abort."
waitForPlayback
sleep 2
# The Windows process is the wine command that runWine's subshell started.
program=$(pgrep -P "$wineShell" | head -1)
[ -n "$program" ] || die "no wine process under the shell that started it"
kill -INT "$program"
waitForWineExit
expectStatus 0
[ ! -s "$work/stderr" ] || die "stderr: $(cat "$work/stderr")"
frames=$("$check" wav "$work/cwd/Kestrin-Larkspill.wav") || die "no valid WAV after Ctrl-C"
[ "$frames" -ge 88200 ] || die "the WAV holds $frames frames, less than the 2 s played"
note "Ctrl-C: status 0, a WAV of $frames frames; passed"
