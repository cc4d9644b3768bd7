#!/usr/bin/env bash
# orvex play through a real PulseAudio server, as a musician runs it in a terminal: the
# embedded track from 2 s on (what the server receives starts with that stretch of a
# render), the time and level display, ESC, the same with --mini; then --loop, and --watch
# with a new version and a broken one of the source.
# Usage: orvexplay.sh ORVEX AUDIOCHECK SOURCE
source "$(dirname "$0")/e2elib.sh"
orvex=$1 check=$2 source=$3
require tmux pulseaudio pactl parec

# Runs orvex play with the given arguments in the pane, its stderr (the status line) on the
# pane itself; each run in a tmux server of its own.
runs=0
playInTmux() {
    tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    runs=$((runs + 1))
    tmuxSocket=$work/tmux$runs.sock
    STDERR_ON_PANE=1 runInTmux "$orvex" play "$@"
}

waitForPlaying() {
    for _ in $(seq 200); do
        [ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] && return 0
        sleep 0.05
    done
    die "orvex play is not playing through the server; the pane shows: $(pane)"
}

stopAndExpectCleanExit() {
    sendEscape
    waitForExit
    expectStatus 0
    expectTerminalRestored
}

# The time shown last on the status line, in seconds.
shownSeconds() {
    pane | grep -oE '^[0-9]+:[0-9]{2}\.[0-9] ' | tail -1 | awk -F: '{ print $1 * 60 + $2 }'
}

startPulseAndCapture
"$orvex" render -o "$work/start.wav" --start 2 --frames 8820 --block 8820 --quiet

playInTmux --start 2
waitForPaneText " / 2:50.9"
waitForPlaying
sleep 1.5
line=$(pane | tail -1)
echo "$line" | grep -qE '^0:0[2-5]\.[0-9] / 2:50\.9  L \[[#-]+\][ !] R \[[#-]+\][ !]  ch [ .:=+*#!?-]{16} bus [ .:=+*#!?-]{6}$' ||
    die "the status line reads: $line"
echo "$line" | grep -q '#' || die "the level meter shows no sound: $line"
stopAndExpectCleanExit
sleep 0.3
stopCapture
"$check" contiguous "$work/start.wav" "$work/capture.raw" || die "the sound does not start with the track at 2 s"
note "play --start 2: status line and sound as expected"

# The same with the mini variant: the server receives its render of that stretch.
"$orvex" render -o "$work/start-mini.wav" --start 2 --frames 8820 --block 8820 --mini --quiet
startCapture
playInTmux --start 2 --mini
waitForPaneText " / 2:50.9"
waitForPlaying
sleep 1
stopAndExpectCleanExit
sleep 0.3
stopCapture
"$check" contiguous "$work/start-mini.wav" "$work/capture.raw" || die "play --mini does not sound as render --mini"
note "play --mini --start 2: the mini variant's sound"

playInTmux --loop 0.5 1
waitForPaneText "(loop 0:00.5 - 0:01.0)"
sleep 2.5
seconds=$(shownSeconds)
awk -v s="$seconds" 'BEGIN { exit s >= 0.5 && s <= 1.05 ? 0 : 1 }' ||
    die "after 2.5 s of a loop from 0.5 s to 1 s, the time shown is $seconds s"
stopAndExpectCleanExit
note "play --loop: still between 0.5 s and 1 s after 2.5 s"

cp "$source" "$work/cwd/song.orvex"
playInTmux --watch song.orvex
waitForPaneText " / "
waitForPlaying
sleep 0.5
sed -i 's/^tempo .*/tempo 140/' "$work/cwd/song.orvex"
waitForPaneText "song.orvex: new version, playing on from"
printf 'patch 5\n  osc1Level loud\nend\n' >>"$work/cwd/song.orvex"
waitForPaneText "(playing on with the last good version)"
pane | grep -q "^orvex: song.orvex:[0-9]*:13: expected a value" || die "the error reads: $(pane)"
before=$(shownSeconds)
sleep 1
after=$(shownSeconds)
awk -v a="$before" -v b="$after" 'BEGIN { exit b > a ? 0 : 1 }' ||
    die "playback stopped at the broken version ($before s, then $after s)"
stopAndExpectCleanExit
note "play --watch: a new version restarts, a broken one is reported and the last good one plays on"
note "passed"
