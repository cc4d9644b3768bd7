#!/usr/bin/env bash
# The sound server goes away while player plays: the failure ends player with its message
# and status 1, and the recording up to then is saved.
# Usage: serverlost.sh PLAYER AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
player=$1 check=$2
require tmux pulseaudio pactl

startPulse
routeAlsaTo "unix:$work/native"
runInTmux "$player"
waitForPaneText "Press ESC to abort."
sleep 1
stopPid "$work/keeper.pid"
stopPid "$work/pulse.pid"
waitForExit
expectStatus 1
# One line, and the banner's line ended before it.
[ "$(wc -l <"$work/stderr")" = 1 ] &&
    grep -qE '^player: DS Error at dsbufferSecondary\.(GetCurrentPosition|Lock): Code=E[A-Z]+ Description=.+$' \
        "$work/stderr" || die "stderr: $(cat "$work/stderr")"
[ "$(cursor)" = "0,3" ] || { pane >&2; die "the banner's line was not ended: cursor at $(cursor)"; }
note "stderr: $(cat "$work/stderr")"
expectTerminalRestored
frames=$("$check" wav "$work/cwd/Kestrin-Larkspill.wav") || die "no valid WAV"
[ "$frames" -ge 44100 ] || die "the WAV holds only $frames frames"
note "WAV of $frames frames saved; passed"
