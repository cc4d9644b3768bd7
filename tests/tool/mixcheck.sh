#!/usr/bin/env bash
# The embedded piece's mix stays clean: integrated loudness between -16 and -12 LUFS (ffmpeg's
# EBU R128 meter), at most 0.01 % of samples clipped by the 16-bit conversion, and every voice
# finished within a few seconds of the last event.
# Usage: mixcheck.sh ORVEX WORKDIR
set -euo pipefail
orvex=$1 work=$2
command -v ffmpeg >/dev/null || { echo "SKIPPED: ffmpeg is not installed (scripts/setup.sh installs it)"; exit 77; }
mkdir -p "$work"
"$orvex" render -o "$work/mix.wav" --quiet --stats >"$work/stats.txt" 2>&1
cat "$work/stats.txt"

loudness=$(ffmpeg -nostats -hide_banner -i "$work/mix.wav" -filter_complex ebur128 -f null - 2>&1 |
    awk '/Integrated loudness:/ { getline; value = $2 } END { print value }')
echo "integrated loudness: $loudness LUFS"
awk -v l="$loudness" 'BEGIN { exit !(l >= -16 && l <= -12) }' || { echo "loudness $loudness LUFS is outside -16..-12"; exit 1; }

read -r clipped total < <(sed -n 's/^clipped samples: \([0-9]*\) of \([0-9]*\).*/\1 \2/p' "$work/stats.txt")
awk -v c="$clipped" -v t="$total" 'BEGIN { exit !(c * 10000 <= t) }' || { echo "$clipped of $total samples clipped"; exit 1; }

read -r ended rendered < <(sed -n 's/^last voice ended: \([0-9.]*\) s (of \([0-9.]*\) s rendered).*/\1 \2/p' "$work/stats.txt")
# The render runs 4 s past the last event; the last voice must end before the render does.
awk -v e="$ended" -v r="$rendered" 'BEGIN { exit !(e < r) }' || { echo "a voice still sounds at the end of the render"; exit 1; }
rm -f "$work/mix.wav"
echo "passed"
