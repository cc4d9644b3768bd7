#!/usr/bin/env bash
# orvex play --midi fed by a JACK client on a JACK server of its own (the dummy driver), the
# sound going to a private PulseAudio server: the notes sent are heard at their pitch, in
# their order and as far apart as they were sent, and the source --record writes renders the
# sound the server received (LATENCIES="20 10" runs it at each --latency). Then
# --keys through the terminal: typed keys play their notes and --record keeps them.
# Usage: livemidi.sh ORVEX AUDIOCHECK
source "$(dirname "$0")/e2elib.sh"
orvex=$1 check=$2
here=$(dirname "$0")
require tmux pulseaudio pactl parec jackd
/usr/bin/python3 -c 'import jack, numpy' 2>/dev/null || skip "python3-jack-client and python3-numpy are needed"

cat >"$work/cwd/sine.orvex" <<'SOURCE'
patch 0 sine
  osc1Waveform sine
  envelopes 1 attack 0.01 decay 0.0001 sustain 0.6 release 0.002
  route Envelope1 -> Amplitude 1
end
chain sine
  mix out <- src
  channel src
end
SOURCE

waitForStderrText() {
    for _ in $(seq 200); do
        grep -qF "$1" "$work/stderr" 2>/dev/null && return 0
        sleep 0.05
    done
    die "stderr never showed: $1; it holds: $(cat "$work/stderr" 2>/dev/null)"
}

export JACK_DEFAULT_SERVER=orvexlive$$
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 128 >"$work/jackd.log" 2>&1 &
echo $! >"$work/jackd.pid"
trap 'stopPid "$work/jackd.pid"; cleanup' EXIT
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

startPulse
routeAlsaTo "unix:$work/native"
# The engine's pitch: key 60 at 206.57 Hz, a semitone 2^(1/12) above the one before.
frequencies=206.57,260.26,309.66
runs=0
freshTmux() {
    tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    runs=$((runs + 1))
    tmuxSocket=$work/tmux$runs.sock
}
for latency in ${LATENCIES:-20}; do
    startCapture
    freshTmux
    runInTmux "$orvex" play sine.orvex --midi --no-track-events --latency "$latency" --record live.orvex
    waitForStderrText "playing live"
    for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q "orvex:orvex in" && break; sleep 0.05; done
    /usr/bin/python3 "$here/jackmidisend.py" "orvex:orvex in" "60:100:0:0.4,64:100:0.6:0.4,67:100:1.2:0.4" \
        >"$work/sent" || die "the JACK client could not send"
    # What the sound server holds of orvex's stream, for the latency figures in the notes.
    note "--latency $latency: the server's stream latency: $(pactl list sink-inputs | sed -n 's/^[[:space:]]*\(Buffer Latency\|Sink Latency\): \([0-9]*\) usec.*/\1 \2 us/p' | tr '\n' ' ')"
    sleep 0.5
    sendEscape
    waitForExit
    sleep 0.3
    stopCapture
    expectStatus 0
    expectTerminalRestored
    note "--latency $latency: $(grep 'played live' "$work/stderr")"
    /usr/bin/python3 "$here/notescheck.py" "$work/capture.raw" "$work/sent" "$frequencies" ||
        die "the notes heard are not those sent"
    calls=$(sed -n 's/.*--block \([0-9]*\).*/\1/p' "$work/cwd/live.orvex" | head -1)
    "$orvex" render "$work/cwd/live.orvex" -o "$work/live.wav" --block "$calls" --quiet
    "$check" contiguous "$work/live.wav" "$work/capture.raw" || die "the recording does not render what was heard"
done
note "--midi: the notes sent are heard in order at their pitch, and the recording renders what was heard"

# Playing along from 2.2 s (441 calls of 220 frames) with the track's own notes on channel 1:
# the recording holds both, and renders from 2.2 s what the server received.
cat "$work/cwd/sine.orvex" - >"$work/cwd/along.orvex" <<'SOURCE'
patch 1 bell
  osc1Waveform triangle  osc1Level 0.5
  envelopes 1 attack 0.05 decay 0.0002 sustain 0.3 release 0.001
  route Envelope1 -> Amplitude 1
end
chain bell
  mix out <- src
  channel src
end
tempo 120
pattern bells 8
  0 C5/2  2 G4/2  4 E5/2  6 G4/2
end
sequence bell bells*8
SOURCE
startCapture
freshTmux
runInTmux "$orvex" play along.orvex --midi --start 2.2 --record along-take.orvex
waitForStderrText "playing live"
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q "orvex:orvex in" && break; sleep 0.05; done
/usr/bin/python3 "$here/jackmidisend.py" "orvex:orvex in" "48:90:0:0.3,55:90:0.5:0.3" >/dev/null ||
    die "the JACK client could not send"
sleep 0.3
sendEscape
waitForExit
sleep 0.3
stopCapture
expectStatus 0
grep -q "sine on C3 90" "$work/cwd/along-take.orvex" && grep -q "bell on C5" "$work/cwd/along-take.orvex" ||
    die "the recording lacks the live or the track's notes: $(cat "$work/cwd/along-take.orvex")"
"$orvex" render "$work/cwd/along-take.orvex" -o "$work/along.wav" --block 220 --start 2.2 --quiet
"$check" contiguous "$work/along.wav" "$work/capture.raw" || die "the recording played along does not render what was heard"
note "--midi playing along from 2.2 s: the recording holds both and renders what was heard"

# The keys: z is C3 and e E4, a note lasts 0.7 s; ESC stops.
startCapture
freshTmux
runInTmux "$orvex" play sine.orvex --keys --no-track-events --record keys.orvex
waitForStderrText "playing live"
tmux -S "$tmuxSocket" send-keys -t main z
sleep 1
tmux -S "$tmuxSocket" send-keys -t main e
sleep 1
sendEscape
waitForExit
sleep 0.3
stopCapture
expectStatus 0
expectTerminalRestored
grep -q "sine on C3 127" "$work/cwd/keys.orvex" && grep -q "sine on E4 127" "$work/cwd/keys.orvex" ||
    die "the keys' recording: $(cat "$work/cwd/keys.orvex")"
calls=$(sed -n 's/.*--block \([0-9]*\).*/\1/p' "$work/cwd/keys.orvex" | head -1)
"$orvex" render "$work/cwd/keys.orvex" -o "$work/keys.wav" --block "$calls" --quiet
"$check" contiguous "$work/keys.wav" "$work/capture.raw" || die "the keys' recording does not render what was heard"
note "--keys: typed keys play their notes, and the recording renders what was heard"
