#!/usr/bin/env bash
# Fails when the program's dynamic section needs the C++ runtime.
set -euo pipefail
program=$1
needed=$(readelf -d "$program" | grep NEEDED || true)
echo "$needed"
if echo "$needed" | grep -q -E 'libstdc\+\+|libgcc_s'; then
  echo "$program links the C++ runtime" >&2
  exit 1
fi
"$program"
