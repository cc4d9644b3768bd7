#!/usr/bin/env bash
# miniplayer through a real PulseAudio server: it plays, prints nothing, and ends at ESC.
# Usage: miniplayerpulse.sh MINIPLAYER ORVEX|none AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
miniplayer=$1 orvex=$2 check=$3
require tmux pulseaudio pactl parec

startPulseAndCapture
runInTmux "$miniplayer"
for _ in $(seq 100); do
    [ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] && break
    sleep 0.05
done
[ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] || die "miniplayer is not playing through the server"
sleep 1.5
escapeAndExpectCleanExit
[ -z "$(pane)" ] || die "the pane shows: $(pane)"
expectTerminalRestored
[ -z "$(ls -A "$work/cwd")" ] || die "miniplayer wrote files: $(ls -A "$work/cwd")"
"$check" sound "$work/capture.raw" || die "nothing was heard"

if [ "$orvex" = none ]; then
    note "orvex is not built: the comparison with its mini render is skipped"
else
    # What the server received starts with the mini variant's first buffer.
    "$orvex" render -o "$work/render.wav" --frames 8820 --mini --quiet
    "$check" contiguous "$work/render.wav" "$work/capture.raw" || die "the capture does not start with orvex render --mini"
fi
note "passed"
