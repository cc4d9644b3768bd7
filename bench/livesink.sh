#!/usr/bin/env bash
# orvex play --midi at a private PulseAudio null sink, fed by a JACK client (the dummy driver,
# periods of 128 frames) with a note every 125 ms for SECONDS: for each --latency, the
# underruns orvex counts, the server's own latency for the stream (its buffer and the sink's,
# as pactl reports them), and the delay from a note's JACK period to its sound as orvex's
# parts add up: the wait for the next call (half a call on average), the calls rendered ahead
# and the server's latency.
# Usage: bench/livesink.sh ORVEX [SECONDS [TRACK [LATENCY ...]]]   (default 30, a sine, 200 20 10)
source "$(dirname "$0")/../tests/e2e/e2elib.sh"
orvex=$(realpath "$1")
seconds=${2:-30}
track=${3:-}
shift $(($# > 3 ? 3 : $#))
latencies=("$@")
[ ${#latencies[@]} -gt 0 ] || latencies=(200 20 10)
require tmux pulseaudio pactl parec jackd
here=$(dirname "$0")/../tests/e2e

if [ -z "$track" ]; then
    track=$work/cwd/sine.orvex
    printf '%s\n' 'patch 0 sine' '  osc1Waveform sine' '  route Envelope1 -> Amplitude 1' 'end' \
        'chain 0' '  mix out <- src' '  channel src' 'end' >"$track"
fi
track=$(realpath "$track")

export JACK_DEFAULT_SERVER=orvexbench$$
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 128 >"$work/jackd.log" 2>&1 &
echo $! >"$work/jackd.pid"
trap 'stopPid "$work/jackd.pid"; cleanup' EXIT
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
startPulse
routeAlsaTo "unix:$work/native"

notes=$(/usr/bin/python3 -c "print(','.join('%d:100:%.3f:0.1' % (60 + i % 12, i * 0.125) for i in range(int($seconds * 8))))")
runs=0
for latency in "${latencies[@]}"; do
    runs=$((runs + 1))
    tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    tmuxSocket=$work/tmux$runs.sock
    runInTmux "$orvex" play "$track" --midi --latency "$latency"
    for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q "orvex:orvex in" && break; sleep 0.05; done
    sleep 0.5
    /usr/bin/python3 "$here/jackmidisend.py" "orvex:orvex in" "$notes" >/dev/null &
    sender=$!
    sleep $((seconds / 2))
    server=$(pactl list sink-inputs | awk '/Buffer Latency/ { b = $3 } /Sink Latency/ { s = $3 } END { print b, s }')
    wait $sender
    tmux -S "$tmuxSocket" send-keys -t main Escape
    waitForExit
    calls=$(sed -n 's/.*calls of \([0-9]*\) frames.*/\1/p' "$work/stderr")
    read -r buffer sink <<<"$server"
    awk -v l="$latency" -v c="$calls" -v b="$buffer" -v s="$sink" -v u="$(grep -o '[0-9]* underruns' "$work/stderr")" \
        'BEGIN { call = c / 44.1; printf "--latency %s: calls of %d frames, %s; server %.1f ms (buffer %.1f, sink %.1f); a note sounds %.1f ms after its JACK period on average (%.1f at most)\n", l, c, u, (b + s) / 1000, b / 1000, s / 1000, call / 2 + 3 * call + (b + s) / 1000, call + 3 * call + (b + s) / 1000 }'
done
