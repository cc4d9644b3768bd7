#!/usr/bin/env bash
# orvex.exe under Wine passes track blocks and WAVs through standard input and output byte
# for byte, as the Linux build does (a C library in text mode would change their line ends),
# and writes onto the null device.
# Usage: toolstreams.sh ORVEX.EXE ORVEX FIXTURE.orvex
set -euo pipefail
windows=$1 linux=$2 source=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-streams.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all

"$linux" compile "$source" -o "$work/linux.track"
wine "$windows" compile - -o - <"$source" >"$work/windows.track"
cmp "$work/linux.track" "$work/windows.track" || { echo "FAILED: compile from stdin to stdout differs"; exit 1; }
"$linux" render "$work/linux.track" -o "$work/linux.wav" --frames 8820 --quiet
wine "$windows" render - -o - --frames 8820 --quiet <"$work/linux.track" >"$work/windows.wav"
cmp "$work/linux.wav" "$work/windows.wav" || { echo "FAILED: render from stdin to stdout differs"; exit 1; }
# NUL is a character device but no console: output onto it is written, not refused as a
# terminal; the same for the null device of the Linux side, which Wine hands over as one.
wine "$windows" render -o - --frames 8820 --quiet >/dev/null || { echo "FAILED: render -o - onto /dev/null refused"; exit 1; }
wine cmd /c "$(winepath -w "$windows") render -o - --frames 8820 --quiet > NUL" ||
    { echo "FAILED: render -o - onto NUL refused"; exit 1; }
echo "compile and render through standard input and output: the Linux build's bytes; onto NUL written; passed"
