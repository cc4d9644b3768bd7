# Shared by the Windows tests (sourced): the end-to-end test environment (a temporary
# directory, a private PulseAudio server with a null sink, its capture; tests/e2e/e2elib.sh)
# plus an Xvfb display for Wine and the programs run under Wine. The Wine prefix is the
# tier's (run.sh made it: WINEPREFIX); it shows every program inside one virtual desktop
# window, named $wineDesktop, and plays through PulseAudio only.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../e2e/e2elib.sh"

require wine wineserver Xvfb xdotool pulseaudio pactl parec
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || die "WINEPREFIX is not a prepared prefix (run the tier with run.sh)"
export WINEDEBUG=-all
# Wine's stream to the sound server holds 100 ms: with less, the server plays silence in
# between while Wine's mixer is late, and the capture is no longer one run of the recording.
export PULSE_LATENCY_MSEC=100
wineDesktop=orvex

# Every Wine process of the prefix ends with the test, before its display.
trap 'wineserver -k 2>/dev/null || true; cleanup' EXIT
startDisplay

# Runs the Windows program $1 under Wine in $work/cwd: stdout to $work/stdout, stderr to
# $work/stderr, then its exit status to $work/status. $wineShell is the subshell that waits
# for it.
runWine() {
    rm -f "$work/status"
    (
        cd "$work/cwd"
        status=0
        wine "$1" >"$work/stdout" 2>"$work/stderr" || status=$?
        echo "$status" >"$work/status.tmp"
        mv "$work/status.tmp" "$work/status"
    ) &
    wineShell=$!
}

waitForOutput() {
    for _ in $(seq 300); do
        grep -qF "$1" "$work/stdout" 2>/dev/null && return 0
        [ -f "$work/status" ] && break
        sleep 0.05
    done
    die "stdout never showed: $1; stdout: $(cat "$work/stdout" 2>/dev/null); stderr: $(cat "$work/stderr" 2>/dev/null)"
}

# Until the program plays: the server has a stream besides the one that keeps it running.
waitForPlayback() {
    for _ in $(seq 300); do
        [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -ge 2 ] && return 0
        [ -f "$work/status" ] && break
        sleep 0.05
    done
    die "the program does not play through the server; stderr: $(cat "$work/stderr" 2>/dev/null)"
}

waitForDesktop() {
    for _ in $(seq 300); do
        [ -n "$(xdotool search --name "$wineDesktop" 2>/dev/null)" ] && return 0
        sleep 0.05
    done
    die "no Wine desktop window named $wineDesktop"
}

# ESC as a user presses it: the focus on the Wine desktop window, then the key.
pressEscape() {
    local window
    window=$(xdotool search --name "$wineDesktop" | head -1 || true)
    [ -n "$window" ] || die "no Wine desktop window named $wineDesktop"
    xdotool windowfocus --sync "$window"
    xdotool key Escape
}

# Wine 8 now and then crashes in its own code while a process that plays through PulseAudio
# ends: the process's end kills winepulse's timer thread, which then returns into address 0,
# and the wine process dies of SIGSEGV (status 139) with nothing on stderr. A program that does
# no more than play a DirectSound buffer and call ExitProcess meets it as well. A fault in the
# program's own code is not this: Wine reports it on stderr ("wine: Unhandled page fault ...")
# and the program ends with the exception's status.
wineCrashed() { [ "$(cat "$work/status")" = 139 ] && [ ! -s "$work/stderr" ]; }

# Wine takes longer to start and end a program than the programs do on their own. A crash of
# Wine's own ends the test with status 75, which oncemore.sh runs again.
waitForWineExit() {
    for _ in $(seq 300); do
        if [ -f "$work/status" ]; then
            wineCrashed || return 0
            echo "the wine process died of SIGSEGV with nothing on stderr: Wine's own crash" >&2
            exit 75
        fi
        sleep 0.05
    done
    die "the program did not end within 15 s; stderr: $(cat "$work/stderr" 2>/dev/null)"
}

expectNothingPrinted() {
    [ ! -s "$work/stdout" ] || die "stdout: $(cat "$work/stdout")"
    [ ! -s "$work/stderr" ] || die "stderr: $(cat "$work/stderr")"
}
