# Shared by the end-to-end tests (sourced). Everything lives in one temporary directory that
# is removed on exit: a HOME whose ~/.asoundrc routes ALSA's default device to a private
# PulseAudio server with a null sink (or to no server at all), the capture of that sink's
# monitor, and a private tmux server in which the programs run as a user runs them.
set -euo pipefail

skip() { echo "SKIPPED: $*"; exit 77; }
die() { echo "FAILED: $*" >&2; exit 1; }
note() { echo "$*"; }

require() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
    done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-e2e.XXXXXX")
tmuxSocket=$work/tmux.sock

stopPid() {
    local file=$1
    [ -f "$file" ] || return 0
    local pid
    pid=$(cat "$file")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$file"
}

cleanup() {
    tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    stopPid "$work/parec.pid"
    stopPid "$work/keeper.pid"
    stopPid "$work/pulse.pid"
    stopPid "$work/xvfb.pid"
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
export XDG_RUNTIME_DIR=$work/xdg-run
export XDG_CONFIG_HOME=$HOME/.config
export PULSE_SERVER=unix:$work/native
export PULSE_CLIENTCONFIG=$work/client.conf
unset DISPLAY WAYLAND_DISPLAY ALSA_CONFIG_PATH
mkdir -p "$HOME/.config/pulse" "$XDG_RUNTIME_DIR" "$work/cwd"
chmod 700 "$XDG_RUNTIME_DIR"
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"

now() { date +%s.%N; }

# An X11 display of its own (Xvfb) as DISPLAY, stopped with the test.
startDisplay() {
    Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    echo $! >"$work/xvfb.pid"
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || die "Xvfb did not start"
    export DISPLAY=:$(cat "$work/display")
}

# ALSA's default device goes to the PulseAudio server at $1 (a socket that may not exist).
routeAlsaTo() {
    cat >"$HOME/.asoundrc" <<EOF
pcm.!default { type pulse server "$1" }
ctl.!default { type pulse server "$1" }
EOF
}

startPulse() {
    cat >"$HOME/.config/pulse/daemon.conf" <<EOF
default-sample-rate = 44100
default-sample-format = s16le
default-sample-channels = 2
exit-idle-time = -1
flat-volumes = no
EOF
    # Without rewinds: a sink that rewinds to mix a new stream into audio it has already
    # handed to its monitor would lose the stream's first frames from the capture.
    cat >"$work/server.pa" <<EOF
load-module module-null-sink sink_name=orvexnull rate=44100 format=s16le channels=2 norewinds=1
load-module module-native-protocol-unix socket=$work/native auth-anonymous=1
set-default-sink orvexnull
EOF
    pulseaudio -n -F "$work/server.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
        --disable-shm=yes --log-target=file:"$work/pulse.log" </dev/null >"$work/pulse.out" 2>&1 &
    echo $! >"$work/pulse.pid"
    local up=
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && up=1 && break
        sleep 0.1
    done
    [ -n "$up" ] || { cat "$work/pulse.out" "$work/pulse.log" >&2 || true; die "the PulseAudio server did not start"; }
    # A null sink left to itself renders in blocks of up to 2 s and takes that long to notice
    # a new stream. A stream of silence at 10 ms latency keeps it running in small blocks, as
    # a sound card's clock would; mixed at unit volume it adds nothing to the other streams.
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 /dev/zero \
        >"$work/keeper.out" 2>&1 &
    echo $! >"$work/keeper.pid"
    # The sink may still be inside its last long block: wait until it reports a short latency.
    local latency
    for _ in $(seq 100); do
        latency=$(pactl list sinks 2>/dev/null | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -1)
        [ -n "$latency" ] && [ "$latency" -lt 50000 ] && return 0
        sleep 0.1
    done
    die "the null sink did not settle to a short latency (last: ${latency:-none} usec)"
}

# Records the null sink's monitor to $work/capture.raw until stopCapture.
startCapture() {
    parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 -d orvexnull.monitor \
        >"$work/capture.raw" &
    echo $! >"$work/parec.pid"
    for _ in $(seq 100); do
        [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    die "the capture did not start"
}

stopCapture() { stopPid "$work/parec.pid"; }

# A sound server that ALSA programs play to, its output captured from the start.
startPulseAndCapture() {
    startPulse
    routeAlsaTo "unix:$work/native"
    startCapture
}

# ESC, then the program's end: the capture stopped, status 0 and nothing on stderr.
escapeAndExpectCleanExit() {
    sendEscape
    waitForExit
    sleep 0.3
    stopCapture
    expectStatus 0
    [ ! -s "$work/stderr" ] || die "stderr: $(cat "$work/stderr")"
}

# Runs the command "$@" in a tmux pane of 200 x 30 with $work/cwd as its directory; stderr
# goes to $work/stderr (or, with STDERR_ON_PANE=1, stays on the pane), then the exit status
# to $work/status and the terminal's settings to $work/stty. The pane stays open afterwards
# so that it can still be read.
runInTmux() {
    local redirect="2>\"$work/stderr\""
    [ "${STDERR_ON_PANE:-}" = 1 ] && redirect=
    cat >"$work/run.sh" <<EOF
cd "$work/cwd"
$(printf '%q ' "$@") $redirect
echo \$? >"$work/status.tmp"
stty -a >"$work/stty" 2>&1
mv "$work/status.tmp" "$work/status"
exec sleep 600
EOF
    rm -f "$work/status"
    tmux -S "$tmuxSocket" -f /dev/null new-session -d -s main -x 200 -y 30 "bash $work/run.sh"
}

pane() { tmux -S "$tmuxSocket" capture-pane -p -t main | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
cursor() { tmux -S "$tmuxSocket" display-message -p -t main '#{cursor_x},#{cursor_y}'; }
sendEscape() { tmux -S "$tmuxSocket" send-keys -t main Escape; }
# The program's process: the one child of the pane's shell.
programPid() { pgrep -P "$(tmux -S "$tmuxSocket" display-message -p -t main '#{pane_pid}')" | head -1; }

waitForPaneText() {
    for _ in $(seq 200); do
        pane | grep -qF "$1" && return 0
        sleep 0.05
    done
    pane >&2
    die "the pane never showed: $1"
}

waitForExit() {
    for _ in $(seq 200); do
        [ -f "$work/status" ] && return 0
        sleep 0.05
    done
    die "the program did not end within 10 s; stderr: $(cat "$work/stderr" 2>/dev/null)"
}

waitForProgram() {
    for _ in $(seq 200); do
        [ -n "$(programPid)" ] && return 0
        sleep 0.05
    done
    die "the program did not start"
}

expectStatus() {
    local status
    status=$(cat "$work/status")
    [ "$status" = "$1" ] || die "exit status $status, expected $1; stderr: $(cat "$work/stderr")"
}

# The terminal is back in canonical mode with echo.
expectTerminalRestored() {
    grep -qE '(^|[ ;])icanon([ ;]|$)' "$work/stty" || die "terminal left non-canonical: $(cat "$work/stty")"
    grep -qE '(^|[ ;])echo([ ;]|$)' "$work/stty" || die "terminal left without echo: $(cat "$work/stty")"
}

banner='Larkspill by Kestrin/Ombrik. Powered by Meridel software synthesizer.

Track is being recorded to Kestrin-Larkspill.wav. Press ESC to abort.'

# The pane shows the banner and nothing else, the cursor right after its last character.
expectBannerOnly() {
    local shown
    shown=$(pane)
    [ "$shown" = "$banner" ] || die "the pane shows:
$shown"
    local last='Track is being recorded to Kestrin-Larkspill.wav. Press ESC to abort.'
    [ "$(cursor)" = "${#last},2" ] || die "cursor at $(cursor), expected ${#last},2 (no line break after the banner)"
}

# The WAV's length in seconds agrees with $1 seconds played, within 0.3 s. The file holds the
# whole first buffer (0.2 s) on top of what the device took while playing, and ALSA's own
# buffer (0.05 s) takes audio ahead at the start.
expectWavLength() {
    local frames=$1 played=$2
    awk -v f="$frames" -v p="$played" 'BEGIN {
        seconds = f / 44100; expected = p + 0.25; d = seconds - expected; if (d < 0) d = -d
        printf "WAV %.3f s for %.3f s played (expected %.3f s, off by %.3f s)\n", seconds, p, expected, d
        exit d < 0.3 ? 0 : 1 }' || die "the WAV's length does not match the time played"
}
