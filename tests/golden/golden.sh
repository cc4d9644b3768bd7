#!/bin/sh
# Golden render: the SHA-256 of `orvex render --format f32` of one track, compared with the
# hash recorded beside this script. SOURCE is a track source, or "embedded" for the
# embedded track. With ORVEX_RECORD_GOLDEN=1 the hash is written instead of compared.
# Exit 77 (skipped) while no hash is recorded.
set -eu
orvex=$1
source=$2
hashfile=$3
workdir=$4
shift 4
rm -rf "$workdir"
mkdir -p "$workdir"
if [ "$source" = embedded ]; then
    track=
else
    "$orvex" compile "$source" -o "$workdir/track"
    track="$workdir/track"
fi
"$orvex" render $track -o "$workdir/render.wav" --format f32 --quiet "$@"
hash=$(sha256sum "$workdir/render.wav" | cut -d' ' -f1)
rm -rf "$workdir"
if [ "${ORVEX_RECORD_GOLDEN:-}" = 1 ]; then
    echo "$hash" > "$hashfile"
    echo "recorded $hash in $hashfile"
    exit 0
fi
if [ ! -f "$hashfile" ]; then
    echo "no golden hash recorded in $hashfile (render hash $hash)"
    exit 77
fi
expected=$(cat "$hashfile")
if [ "$hash" != "$expected" ]; then
    echo "render hash $hash differs from the golden hash $expected ($hashfile)"
    exit 1
fi
