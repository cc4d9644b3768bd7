#!/usr/bin/env bash
# The Windows tier's bit-exactness: the cross-built orvex.exe and maths checker under Wine give
# the Linux build's bytes. The track blocks orvex.exe compiles from the fixture sources, its
# float renders of every fixture in both variants, and its renders of the embedded piece in
# both variants, on one thread and on two (against the golden hashes); the checker's digests of a sample and the edges
# of every input set of the engine's C-library maths. Runs the checks side by side on up to
# JOBS processes (default: the cores, at most 8). Skipped, with a line that says so, only where
# Wine cannot start.
# Usage: run.sh WINDOWS_BIN HOST_BUILD [JOBS]   (build-windows/bin and build)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
jobs=${3:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

wineTier="Windows tier (bits)"
source "$here/../windowsprograms/wineprefix.sh"
# One server for all the programs that run side by side, kept until the end: a program that
# starts while an idle server shuts down loses its connection.
wineserver -p

# One check: a name and a command; its output and status land in $work/NAME.{log,status}.
check() {
    local name=$1
    shift
    (
        local begin
        begin=$(date +%s.%N)
        "$@" >"$work/$name.log" 2>&1
        echo "$? $(awk -v a="$begin" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')" >"$work/$name.status"
    ) &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
}

# orvex.exe renders TRACK (empty: the embedded piece) with OPTIONS into OUT.
renderOnWindows() { # OUT TRACK OPTIONS...
    local out=$1 track=$2
    shift 2
    wine "$bin/orvex.exe" render $track -o "$out" --format f32 --quiet "$@"
}

fixture() { # NAME: the block, and the float render in both variants, equal to Linux's
    local name=$1 dir=$work/$1
    mkdir -p "$dir"
    "$host/bin/orvex" compile "$root/tests/fixtures/$name.orvex" -o "$dir/linux.track" || return 1
    wine "$bin/orvex.exe" compile "$root/tests/fixtures/$name.orvex" -o "$dir/windows.track" || return 1
    cmp "$dir/linux.track" "$dir/windows.track" || { echo "the compiled blocks differ"; return 1; }
    for variant in player mini; do
        local option=
        [ $variant = mini ] && option=--mini
        "$host/bin/orvex" render "$dir/linux.track" -o "$dir/linux-$variant.wav" --format f32 --quiet $option || return 1
        renderOnWindows "$dir/windows-$variant.wav" "$dir/linux.track" $option || return 1
        cmp "$dir/linux-$variant.wav" "$dir/windows-$variant.wav" || { echo "the $variant renders differ"; return 1; }
        echo "$variant: $(stat -c %s "$dir/windows-$variant.wav") bytes equal"
    done
}

embedded() { # GOLDEN OPTIONS...: the embedded piece, against its golden hash
    local golden=$1
    shift
    local out=$work/embedded$*.wav
    renderOnWindows "$out" "" "$@" || return 1
    local hash
    hash=$(sha256sum "$out" | cut -d' ' -f1)
    [ "$hash" = "$(cat "$root/tests/golden/$golden.sha256")" ] || { echo "render hash $hash differs from $golden.sha256"; return 1; }
    echo "$(stat -c %s "$out") bytes, hash $hash as $golden.sha256"
}

maths() { # every 1021st float and the edges of each input set: the checker's digests equal Linux's
    local f inputs failed=0
    for f in sin cos tan sqrt pow-10 pow-1e7 pow-e pow-176400 pow-2 pow-semitone pow-q exp-semitone exp-semitone-unfused; do
        for inputs in "0 4294967296 1021" edges; do
            local linux windows
            linux=$("$host/bin/orvex_mathcheck" digest $f $inputs)
            windows=$(wine "$bin/orvex_mathcheck.exe" digest $f $inputs | tr -d '\r')
            if [ "$linux" = "$windows" ]; then echo "$linux"; else echo "differs: Linux $linux, Windows $windows"; failed=1; fi
        done
    done
    return $failed
}

# The longest first, so the short ones fill in beside them.
check EmbeddedPlayer embedded embedded
check EmbeddedMini embedded embedded-mini --mini
# Over two threads: the second starts at the x87 precision of a Windows thread.
check EmbeddedPlayerTwoThreads embedded embedded --threads 2
check EmbeddedMiniTwoThreads embedded embedded-mini --mini --threads 2
# Over four: channels side by side on helper threads, each set to the engine's precision.
check EmbeddedPlayerFourThreads embedded embedded --threads 4
check EmbeddedMiniFourThreads embedded embedded-mini --mini --threads 4
check Maths maths
for source in "$root"/tests/fixtures/*.orvex; do
    name=$(basename "$source" .orvex)
    check "Fixture.$name" fixture "$name"
done
wait

passed=0 failed=0
for status in "$work"/*.status; do
    name=$(basename "$status" .status)
    read -r code took <"$status"
    sed 's/^/    /' "$work/$name.log"
    if [ "$code" = 0 ]; then
        echo "Windows.Bits.$name: passed ($took s)"
        passed=$((passed + 1))
    else
        echo "Windows.Bits.$name: FAILED ($took s)"
        failed=$((failed + 1))
    fi
done
echo "Windows tier (bits): $passed passed, $failed failed in $(secondsSinceStart) s"
[ "$failed" -eq 0 ]
