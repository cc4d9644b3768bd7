#!/usr/bin/env bash
# Configures and builds into build/ (programs in build/bin/): everything, or the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ $# -gt 0 ]; then
  for target; do cmake --build build -j "${ORVEX_JOBS:-$(nproc)}" --target "$target"; done
else
  cmake --build build -j "${ORVEX_JOBS:-$(nproc)}"
fi
