#!/usr/bin/env bash
# lv2_validate (Debian's lv2-dev, with sordi) on the bundle's Turtle files: no error.
set -euo pipefail
bundle=$1
report=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/orvex.ttl 2>&1)
if ! grep -q '^Found 0 errors' <<<"$report"; then
    echo "$report"
    exit 1
fi
grep -i 'warn' <<<"$report" || true
