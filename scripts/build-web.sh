#!/usr/bin/env bash
# Builds the web page into build-web/site/: index.html, the WebAssembly module (engine and track
# compiler), the scripts, the worklet, the styles and the embedded piece's source. Debian's
# emscripten needs its node modules on NODE_PATH. ORVEX_JOBS sets how many jobs run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S web -B build-web/wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web/wasm -j "${ORVEX_JOBS:-$(nproc)}"
site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp web/site/* "$site/"
cp build-web/wasm/orvex.wasm "$site/"
cp tracks/larkspill.orvex "$site/"
