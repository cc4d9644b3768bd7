#!/usr/bin/env bash
# The page's module against the native tool: the piece's first 60 s in calls of 128 frames,
# rendered by build-web/site/orvex.wasm in node and by build/bin/orvex, in turn (farm-bench).
# Build both first (scripts/build.sh orvex, scripts/build-web.sh). Usage: bench/web.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d "${TMPDIR:-/tmp}/orvex-webbench.XXXXXX")
trap 'rm -rf "$out"' EXIT
farm-bench -n "${1:-5}" --timeout 600 \
  --vs "build/bin/orvex render tracks/larkspill.orvex --block 128 --format f32 --seconds 60 --quiet -o $out/native.wav" \
  -- node --no-experimental-fetch bench/webrender.mjs build-web/site/orvex.wasm tracks/larkspill.orvex 2646000 128
