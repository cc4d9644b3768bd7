#!/usr/bin/env bash
# With no sound server at all: player says so in one line, plays on the silent device in real
# time and still writes the WAV; miniplayer says nothing and still ends at ESC.
# Usage: noserver.sh PLAYER MINIPLAYER AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
player=$1 miniplayer=$2 check=$3
require tmux

routeAlsaTo "unix:$work/no-server-here"
runInTmux "$player"
waitForPaneText "Press ESC to abort."
started=$(now)
expectBannerOnly
sleep 2
ended=$(now)
sendEscape
waitForExit
expectStatus 0
[ "$(wc -l <"$work/stderr")" = 1 ] && grep -qE '^player: no sound device \(.+\): playing silently$' "$work/stderr" ||
    die "stderr: $(cat "$work/stderr")"
note "stderr: $(cat "$work/stderr")"
expectTerminalRestored
frames=$("$check" wav "$work/cwd/Kestrin-Larkspill.wav") || die "the WAV is not valid"
expectWavLength "$frames" "$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')"

tmux -S "$tmuxSocket" kill-server
rm -f "$work/cwd/Kestrin-Larkspill.wav"
runInTmux "$miniplayer"
waitForProgram
sleep 1
sendEscape
waitForExit
expectStatus 0
[ ! -s "$work/stderr" ] || die "miniplayer wrote on stderr: $(cat "$work/stderr")"
[ -z "$(pane)" ] || die "the pane shows: $(pane)"
[ -z "$(ls -A "$work/cwd")" ] || die "miniplayer wrote files: $(ls -A "$work/cwd")"
expectTerminalRestored
note "passed"
