#!/usr/bin/env bash
# Renders the piece and the synthetic tracks of bench/tracks with this tree's engine and with
# the engine as it stood before the performance work (commit d8304dd), in both variants, the
# two programs taking turns run by run. Prints the median CPU seconds of each, the real-time
# factors (audio seconds per CPU second) and their ratio. The piece is tracks/larkspill.orvex
# compiled by this tree, so both programs render the same track (the embedded piece of
# d8304dd is an older version of it).
#
#   bench/baseline.sh [RUNS]        RUNS per program and case, default 3
#
# The baseline is unpacked with `git archive` into a work directory ($BASELINE_DIR, or a
# new directory under /tmp) and built there once; renders go to regular files in it.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
baseline_commit=d8304dd
work=${BASELINE_DIR:-$(mktemp -d /tmp/orvex-baseline.XXXXXX)}
mkdir -p "$work"

if [ ! -x "$work/base/build/bin/orvex" ]; then
  mkdir -p "$work/base"
  git archive "$baseline_commit" | tar -x -C "$work/base"
  cmake -S "$work/base" -B "$work/base/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/base/build" -j 8 --target orvex >/dev/null
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 8 --target orvex >/dev/null
base="$work/base/build/bin/orvex"
current="build/bin/orvex"

"$current" compile tracks/larkspill.orvex -o "$work/larkspill.track"
for name in manyvoices automatedeffects shortnotes; do
  "$current" compile "bench/tracks/$name.orvex" -o "$work/$name.track"
done

# CPU seconds (user + system) of one render into $work/OUT.wav: cpu_of OUT PROGRAM ARGS...
cpu_of() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" -o "$work/$out.wav" --quiet
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-18s %-7s %10s %10s %9s %9s %8s\n" track variant base_cpu_s cpu_s base_rtf rtf speedup
for track in larkspill manyvoices automatedeffects shortnotes; do
  input=("$work/$track.track")
  for variant in player mini; do
    flags=()
    [ "$variant" = mini ] && flags=(--mini)
    : >"$work/base.times"
    : >"$work/current.times"
    for ((r = 0; r < runs; r++)); do
      cpu_of base "$base" render "${input[@]}" "${flags[@]}" >>"$work/base.times"
      cpu_of current "$current" render "${input[@]}" "${flags[@]}" >>"$work/current.times"
      if ! cmp -s "$work/base.wav" "$work/current.wav"; then
        echo "baseline.sh: $track ($variant): the two renders differ" >&2
        exit 1
      fi
    done
    audio=$(stat -c %s "$work/current.wav" | awk '{ printf "%.3f", ($1 - 44) / 4 / 44100 }')
    b=$(median <"$work/base.times")
    c=$(median <"$work/current.times")
    awk -v t="$track" -v v="$variant" -v a="$audio" -v b="$b" -v c="$c" \
      'BEGIN { printf "%-18s %-7s %10.2f %10.2f %9.1f %9.1f %7.2fx\n", t, v, b, c, a / b, a / c, b / c }'
  done
done
