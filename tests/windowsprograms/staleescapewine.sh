#!/usr/bin/env bash
# An ESC pressed before a player starts does not end it: the key's "pressed since the last
# call" state, left set by a press in another program of the desktop, is cleared at start.
# Each player then plays on for 2 s, ends at a fresh ESC with status 0, and player.exe's WAV
# holds those 2 s.
# Usage: staleescapewine.sh PLAYER.EXE MINIPLAYER.EXE AUDIOCHECK
source "$(dirname "$0")/winelib.sh"
player=$1 miniplayer=$2 check=$3

startPulseAndCapture
for program in "$player" "$miniplayer"; do
    name=$(basename "$program")
    # Another program of the desktop takes the press; it keeps the desktop (and its key
    # state) alive while the player starts.
    (cd "$work/cwd" && exec wine notepad) >/dev/null 2>&1 &
    waitForDesktop
    pressEscape
    sleep 0.5
    runWine "$program"
    waitForPlayback
    sleep 2
    [ ! -f "$work/status" ] || die "$name ended at an ESC pressed before it started: status $(cat "$work/status")"
    pressEscape
    waitForWineExit
    expectStatus 0
    if [ "$program" = "$player" ]; then
        frames=$("$check" wav "$work/cwd/Kestrin-Larkspill.wav") || die "the WAV is not valid"
        [ "$frames" -ge 88200 ] || die "the WAV holds $frames frames, less than the 2 s played"
        rm "$work/cwd/Kestrin-Larkspill.wav"
    fi
    note "$name played on past an ESC pressed before it started, and ended at the next"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
done
note "passed"
