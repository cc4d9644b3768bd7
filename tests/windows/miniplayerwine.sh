#!/usr/bin/env bash
# miniplayer.exe under Wine: it plays through the server, ends at ESC with status 0, prints
# nothing and writes no file.
# Usage: miniplayerwine.sh MINIPLAYER.EXE AUDIOCHECK
source "$(dirname "$0")/winelib.sh"
miniplayer=$1 check=$2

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
note "played, ended at ESC, nothing printed, no file; passed"
