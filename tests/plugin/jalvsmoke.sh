#!/usr/bin/env bash
# jalv (Debian's) hosts the bundle on a JACK server of its own with the dummy driver; a small
# JACK client sends MIDI notes and records the plugin's output ports: not silent, and at the
# pitch of the notes sent. The server and jalv are stopped by their PIDs.
set -euo pipefail
bundle=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
name=orvex-lv2-$$
work=$(mktemp -d)
jackPid=
jalvPid=
cleanup() {
    [ -n "$jalvPid" ] && kill "$jalvPid" 2>/dev/null && wait "$jalvPid" 2>/dev/null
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
jalv -x -n "orvex-$$" urn:orvex:lv2 <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalvPid=$!
status=0
/usr/bin/python3 "$here/jackmidiclient.py" "orvex-$$" || status=$?
kill "$holder" 2>/dev/null || true
if [ $status -ne 0 ]; then
    echo "--- jalv"; cat "$work/jalv.log"; echo "--- jackd"; cat "$work/jackd.log"
fi
exit $status
