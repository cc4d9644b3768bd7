#!/usr/bin/env bash
# With the sound server gone, Wine has no audio device: player.exe reports the failed
# DirectSound call in the message of a DSException and ends with status 1, writing no file;
# miniplayer.exe, which ignores DirectSound's results, still waits for ESC and ends cleanly.
# Usage: nodevicewine.sh PLAYER.EXE MINIPLAYER.EXE
source "$(dirname "$0")/winelib.sh"
player=$1 miniplayer=$2
export PULSE_SERVER=unix:$work/no-server-here

runWine "$player"
waitForWineExit
expectStatus 1
grep -q "DS Error at DirectSoundCreate8:" "$work/stderr" || die "stderr: $(cat "$work/stderr")"
grep -q "Code=[A-Z_]" "$work/stderr" || die "no Code= part: $(cat "$work/stderr")"
grep -q "Description=." "$work/stderr" || die "no Description= part: $(cat "$work/stderr")"
[ ! -s "$work/stdout" ] || die "stdout: $(cat "$work/stdout")"
[ -z "$(ls -A "$work/cwd")" ] || die "files written: $(ls -A "$work/cwd")"
note "player.exe: $(tr '\n' ' ' <"$work/stderr")(status 1)"

runWine "$miniplayer"
sleep 2
[ ! -f "$work/status" ] || die "miniplayer.exe ended before ESC: status $(cat "$work/status")"
pressEscape
waitForWineExit
expectStatus 0
expectNothingPrinted
note "miniplayer.exe without a device waited for ESC and ended with status 0; passed"
