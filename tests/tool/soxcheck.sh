#!/bin/sh
# Renders the embedded track in both sample formats and has sox read the files: the
# format, the channel count, the rate and the length in frames must be what orvex wrote.
set -eu
orvex=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
last=$("$orvex" info | sed -n 's/^last event: \([0-9]*\) samples.*/\1/p')
frames=$((last + 176400))
for format in s16 f32; do
    "$orvex" render -o "$dir/$format.wav" --format "$format" --quiet
    test "$(sox --i -s "$dir/$format.wav")" = "$frames"
    test "$(sox --i -c "$dir/$format.wav")" = 2
    test "$(sox --i -r "$dir/$format.wav")" = 44100
done
sox --i -e "$dir/s16.wav" | grep -q "Signed Integer PCM"
sox --i -e "$dir/f32.wav" | grep -q "Floating Point PCM"
"$orvex" render -o "$dir/short.wav" --frames 1234 --block 100 --mini
test "$(sox --i -s "$dir/short.wav")" = 1234
rm -rf "$dir"
