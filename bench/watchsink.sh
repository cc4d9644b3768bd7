#!/usr/bin/env bash
# orvex play --watch at a private PulseAudio null sink: for a save at each of the given
# times of tracks/larkspill.orvex, the longest silence the sink receives around the save and
# the time from the save to hearing the new version (every mix volume set to 0.005, so the
# change is a drop of the level by 20 dB or more, in sound rather than silence).
# Usage: bench/watchsink.sh ORVEX [SECONDS ...]   (default 20 100 160)
source "$(dirname "$0")/../tests/e2e/e2elib.sh"
orvex=$(realpath "$1"); shift
times=("${@:-20 100 160}")
[ $# -gt 0 ] || times=(20 100 160)
require tmux pulseaudio pactl parec python3
source=$(dirname "$0")/../tracks/larkspill.orvex

startPulse
routeAlsaTo "unix:$work/native"
runs=0
for at in "${times[@]}"; do
    cp "$source" "$work/cwd/song.orvex"
    startCapture
    captureStart=$(now)
    runs=$((runs + 1))
    tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    tmuxSocket=$work/tmux$runs.sock
    STDERR_ON_PANE=1 runInTmux "$orvex" play --watch song.orvex --start "$at"
    for _ in $(seq 400); do [ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] && break; sleep 0.05; done
    sleep 2
    saved=$(now)
    sed -i -E 's/volume [0-9.]+/volume 0.005/' "$work/cwd/song.orvex"
    sleep 6
    tmux -S "$tmuxSocket" send-keys -t main Escape
    sleep 0.5
    stopCapture
    python3 - "$work/capture.raw" "$(echo "$saved - $captureStart" | bc)" "$at" <<'PY'
import array, math, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
saved = float(sys.argv[2]) * 44100
frames = len(samples) // 2
def quiet(f): return abs(samples[2 * f]) <= 1 and abs(samples[2 * f + 1]) <= 1
start, end = int(saved - 0.5 * 44100), min(frames, int(saved + 5.5 * 44100))
window = 441
def rms(f): return math.sqrt(sum(samples[i] ** 2 for i in range(2 * f, 2 * (f + window))) / (2 * window))
before = sorted(rms(f) for f in range(int(saved) - 44100, int(saved), window))[22]
heard = None
for f in range(int(saved), end - 20 * window, window):
    levels = [rms(f + k * window) for k in range(20)]
    # 0.2 s well below the old level (20 dB down), and mostly sound, not the silence of a restart.
    if all(level < before / 10 for level in levels) and sum(level > 1 for level in levels) >= 10:
        heard = (f - saved) / 44100
        break
# The silence around the switch: the new version, 46 dB down, has quiet moments of its own.
end = min(end, int(saved + heard * 44100 + 0.5 * 44100)) if heard is not None else end
longest = run = 0
longestEnd = start
for f in range(max(0, start), end):
    run = run + 1 if quiet(f) else 0
    if run > longest:
        longest, longestEnd = run, f
print("save at %s s: longest silence %.3f s (ending %.2f s after the save), the change heard %s after the save" %
      (sys.argv[3], longest / 44100, (longestEnd - saved) / 44100, "%.2f s" % heard if heard is not None else "not"))
PY
done
