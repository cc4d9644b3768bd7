#!/usr/bin/env bash
# `cmake --install` puts the bundle into the user's LV2 path (~/.lv2 by default), here under
# a temporary DESTDIR: the three files of orvex.lv2, and lv2ls finds the plugin there.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --component lv2 >/dev/null
bundle=$root$HOME/.lv2/orvex.lv2
for file in manifest.ttl orvex.ttl orvex.so; do
    [ -f "$bundle/$file" ] || { echo "no $bundle/$file"; exit 1; }
done
LV2_PATH=$root$HOME/.lv2 lv2ls | grep -qx 'urn:orvex:lv2' || { echo "lv2ls does not list urn:orvex:lv2"; exit 1; }
