#!/usr/bin/env bash
# jalv (Debian's) hosts the bundle on a JACK server of its own with the dummy driver; a small
# JACK client sends MIDI notes and records the plugin's output ports: not silent, and at the
# pitch of the notes sent. First with Larkspill's lead (MIDI channel 5), then with a saved
# state that chose a track source of its own (a square wave on channel 1), which jalv
# restores. The server and jalv are stopped by their PIDs.
set -euo pipefail
bundle=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
name=orvex-lv2-$$
work=$(mktemp -d)
jackPid=
jalvPid=
holder=
cleanup() {
    [ -n "$jalvPid" ] && kill "$jalvPid" 2>/dev/null && wait "$jalvPid" 2>/dev/null
    [ -n "$holder" ] && kill "$holder" 2>/dev/null
    [ -n "$jackPid" ] && kill "$jackPid" 2>/dev/null && wait "$jackPid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER=$name
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH=$(dirname "$bundle")
jackd -n "$name" -d dummy -r 44100 -p 512 >"$work/jackd.log" 2>&1 &
jackPid=$!

# jalv reads commands from its standard input: a FIFO held open keeps it running.
mkfifo "$work/stdin"
sleep 600 >"$work/stdin" &
holder=$!
for _ in $(seq 50); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done
# Plays the notes into jalv started with `$@`; the MIDI channel is the first argument.
play() {
    local channel=$1
    shift
    jalv -x -n "orvex-$$" "$@" urn:orvex:lv2 <"$work/stdin" >"$work/jalv.log" 2>&1 &
    jalvPid=$!
    local status=0
    /usr/bin/python3 "$here/jackmidiclient.py" "orvex-$$" "$channel" || status=$?
    kill "$jalvPid" 2>/dev/null && wait "$jalvPid" 2>/dev/null
    jalvPid=
    if [ $status -ne 0 ]; then
        echo "--- jalv"; cat "$work/jalv.log"; echo "--- jackd"; cat "$work/jackd.log"
    fi
    return $status
}

mkdir "$work/state"
cat >"$work/square.orvex" <<'SOURCE'
tuning concert
patch 0 square
  osc1Waveform square
  envelopes 1 attack 0.01 decay 0.0001 sustain 0.8 release 0.001
  route Envelope1 -> Amplitude 1
end
chain 0
  mix out <- square
  channel square
end
SOURCE
cat >"$work/state/state.ttl" <<STATE
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<> a pset:Preset ;
    lv2:appliesTo <urn:orvex:lv2> ;
    state:state [ <urn:orvex:lv2#sounds> <file://$work/square.orvex> ] .
STATE
status=0
play 5 || status=$?
play 1 -l "$work/state" || status=$?
exit $status
